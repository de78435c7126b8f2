/*
 * Hands out engine instances from a fixed pool and keeps the state their operations share. Opening
 * claims a number and resets that instance's file entries and work area; later calls pass the
 * number, which instance_at turns into a pointer and check_file tests together with the file's
 * state. The index buffers are allocated later, by size_work_buffers, once a node size is known.
 * At the end the work area is released first and the number given back second, because the next
 * open overwrites the buffer pointers without freeing them.
 */
#include "engine/instance.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/data_file.h"
#include "engine/isam.h"
#include "engine/locking.h"

int isam_open_for_update = 0;

namespace isam {
namespace {

// Entries start as kEntryNeverOpened, so a number in range that was never opened still fails the
// state test in check_file.
Instance g_instances[kInstanceCount];
// -1 marks a free instance number; otherwise the word holds its own number.
int32_t g_instance_table[kInstanceCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t g_scramble_flags[kScrambleFlagCount] = {};

void drop_node_buffers(WorkArea& work) {
  std::free(work.node_a);
  std::free(work.node_b);
  work.node_a = nullptr;
  work.node_b = nullptr;
}

}  // namespace

// A non-null result proves just that the number is in range, not that the instance is open.
Instance* instance_at(int number) {
  if (number < 0 || number >= kInstanceCount) return nullptr;
  return &g_instances[number];
}

int32_t scramble_flag(int file) {
  if (file < 0 || file >= kScrambleFlagCount) return 0;
  return g_scramble_flags[file];
}

// Accepts null so that callers can pass the result of instance_at straight in.
int check_file(Instance* inst, int file) {
  if (inst == nullptr) return kInstanceNotOpen;
  if (file < 0 || file >= kFileCount) return kBadFileNumber;
  char state = inst->files[file].state;
  if (state != kEntryClean && state != kEntryChanged) return kFileNotOpen;
  return kOk;
}

// Opening sets all entries to free at once, so meeting a never-opened one means the instance
// itself was not opened.
int find_free_entry(Instance& inst) {
  for (int i = 0; i < kFileCount; ++i) {
    if (inst.files[i].state == kEntryFree) return i;
    if (inst.files[i].state == kEntryNeverOpened) return kInstanceNotOpen;
  }
  return kNoFreeFileEntry;
}

int size_work_buffers(Instance& inst, uint32_t node_size) {
  WorkArea& work = inst.work;
  // The capacity counts the 4 bytes of slack a split needs beyond the node,
  // so a node up to 4 bytes larger than the last one still needs new buffers.
  if (work.node_a != nullptr && work.capacity >= static_cast<uint64_t>(node_size) + 4) return kOk;
  uint32_t previous = work.capacity;
  // The old buffers go before the new ones are requested, so node contents do not survive a
  // resize.
  drop_node_buffers(work);
  work.node_a = static_cast<unsigned char*>(std::calloc(node_size + 4, 1));
  work.node_b = static_cast<unsigned char*>(std::calloc(node_size + 8, 1));
  if (work.node_a != nullptr && work.node_b != nullptr) {
    work.capacity = node_size + 4;
    return kOk;
  }
  drop_node_buffers(work);
  if (previous == 0) {
    work.capacity = 0;
    return kNoMemoryWorkBuffers;
  }
  // The previous capacity already includes the 4 bytes of slack: after 1024-byte nodes it is 1028,
  // giving back 1028 and 1032 bytes, zeroed.
  work.node_a = static_cast<unsigned char*>(std::calloc(previous, 1));
  if (work.node_a == nullptr) {
    work.capacity = 0;
    return kNoMemoryRestoreA;
  }
  work.node_b = static_cast<unsigned char*>(std::calloc(previous + 4, 1));
  if (work.node_b == nullptr) return kNoMemoryRestoreB;
  return kNoMemoryWorkBuffers;
}

// The last word drops off the end, so a path of 49 offsets has no room for another without losing
// its -1.
void path_push(int32_t* path, int32_t offset) {
  std::memmove(path + 1, path, sizeof(int32_t) * (kPathWords - 1));
  path[0] = offset;
}

// Popping {40, 20, -1} returns 40 and leaves {20, -1}; refilling the last word with -1 keeps the
// path terminated.
int32_t path_pop(int32_t* path) {
  int32_t top = path[0];
  std::memmove(path, path + 1, sizeof(int32_t) * (kPathWords - 1));
  path[kPathWords - 1] = -1;
  return top;
}

}  // namespace isam

using namespace isam;

int isam_open_instance() {
  // These flags belong to the process, so an open also clears those set while other instances are
  // in use.
  for (int i = 0; i < kFileCount; ++i) g_scramble_flags[i] = 0;
  int number = -1;
  for (int i = 0; i < kInstanceCount; ++i) {
    if (g_instance_table[i] == -1) {
      number = i;
      break;
    }
  }
  if (number < 0) return kNoFreeInstance;
  Instance& inst = g_instances[number];
  for (FileEntry& entry : inst.files) {
    entry.state = kEntryFree;
    for (IndexHandle*& index : entry.indexes) index = nullptr;
    entry.index_count = 0;
    entry.handle = -1;
    entry.record_capacity = 0;
  }
  // The work area starts empty; buffers of an earlier use were released.
  inst.work = WorkArea{};
  inst.work.path = static_cast<int32_t*>(std::calloc(kPathWords, sizeof(int32_t)));
  if (inst.work.path == nullptr) return kNoMemoryPathStack;
  inst.work.separator = static_cast<unsigned char*>(std::malloc(kSeparatorBytes));
  if (inst.work.separator == nullptr) {
    std::free(inst.work.path);
    inst.work.path = nullptr;
    return kNoMemorySeparator;
  }
  inst.sharing = 'n';
  inst.locks = nullptr;
  inst.tolerance_digits = 3;
  // The number is claimed last, so a failed allocation above leaves it free.
  g_instance_table[number] = number;
  return number;
}

void isam_release_work_area(int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return;
  drop_node_buffers(inst->work);
  // Zero makes the next sizing count as a first one, with no earlier size to restore.
  inst->work.capacity = 0;
  std::free(inst->work.path);
  std::free(inst->work.separator);
  inst->work.path = nullptr;
  inst->work.separator = nullptr;
}

void isam_close_instance(int instance) {
  Instance* inst = instance_at(instance);
  if (inst == nullptr) return;
  free_lock_table(*inst);
  inst->sharing = 'n';
  g_instance_table[instance] = -1;
}

void isam_set_scramble(int file, int flag) {
  if (file >= 0 && file < kScrambleFlagCount) g_scramble_flags[file] = flag;
}

int isam_get_scramble(int file) { return scramble_flag(file); }

int isam_set_record_capacity(int file, int capacity, int instance) {
  Instance* inst = instance_at(instance);
  int status = check_file(inst, file);
  if (status != kOk) return status;
  FileEntry& entry = inst->files[file];
  entry.record_capacity = capacity > 0 ? capacity : 0;
  // The capacity stays declared, so every add refuses the file as well.
  if (!fixed_length_fits(entry)) return kHeaderReadShort;
  return kOk;
}
