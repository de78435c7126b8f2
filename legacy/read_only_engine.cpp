#include "legacy/read_only_engine.h"

#include "engine/isam.h"
#include "legacy/request_block.h"

namespace legacy {

ReadOnlyEngineSession::ReadOnlyEngineSession() : saved_update_(isam_open_for_update) {
  isam_open_for_update = 0;
  if (const obj_request* block = request_block(); block != nullptr) {
    instance_ = block->engine_instance;
  } else {
    instance_ = isam_open_instance();
    own_ = instance_ >= 0;
  }
}

ReadOnlyEngineSession::~ReadOnlyEngineSession() {
  for (int file : open_) isam_close_file(file, instance_);
  if (own_) {
    isam_release_work_area(instance_);
    isam_close_instance(instance_);
  }
  isam_open_for_update = saved_update_;
}

int ReadOnlyEngineSession::open_data_file(const std::string& path, bool scrambled, int capacity) {
  int file = isam_open_data_file(path.c_str(), instance_);
  if (file < 0) return file;
  open_.insert(file);
  isam_set_scramble(file, scrambled ? 1 : 0);
  int status = isam_set_record_capacity(file, capacity, instance_);
  return status < 0 ? status : file;
}

void ReadOnlyEngineSession::close(int file) {
  if (open_.erase(file) != 0) isam_close_file(file, instance_);
}

}  // namespace legacy
