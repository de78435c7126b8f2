#pragma once
// Shared helpers of the engine tests: an instance per test in a scratch
// directory, key definitions, and an independent reader of the file formats
// (its own unscrambling with the default key words).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/isam.h"
#include "support/test_support.h"

namespace enginetest {

class EngineTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    instance_ = isam_open_instance();
    ASSERT_GE(instance_, 0);
    isam_open_for_update = 1;
  }
  void TearDown() override {
    for (int file = 0; file < 200; ++file) isam_close_file(file, instance_);
    isam_release_work_area(instance_);
    isam_close_instance(instance_);
  }
  int instance_ = -1;
};

struct Segment {
  char type;
  uint16_t length;  // for s and n
  uint16_t offset;
};

inline isam_key_def key_def(const std::vector<Segment>& segments, uint32_t order = 0, char cursor = 'y') {
  isam_key_def def;
  std::memset(&def, 0, sizeof def);
  def.node_order = order;
  for (size_t i = 0; i < segments.size(); ++i) {
    def.segment_types[i] = segments[i].type;
    def.segment_lengths[i] = segments[i].length;
    def.segment_offsets[i] = segments[i].offset;
  }
  def.segment_count = static_cast<int16_t>(segments.size());
  def.cursor_flag = cursor;
  return def;
}

inline uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
inline uint16_t le16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Unscrambles one piece with the default key words, written independently of
// the engine: one TEA cycle with the sum fixed, then the 17 * i tail.
inline void reference_unscramble(unsigned char* p, size_t n) {
  const uint32_t k0 = 0x3A1C5E7B, k1 = 0x9D2F4C81, k2 = 0x5B7E0A36, k3 = 0xC4D19F52, delta = 0x9E3779B9;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint32_t y, z;
    std::memcpy(&y, p + i, 4);
    std::memcpy(&z, p + i + 4, 4);
    z -= ((y << 4) + k2) ^ (y + delta) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + delta) ^ ((z >> 5) + k1);
    std::memcpy(p + i, &y, 4);
    std::memcpy(p + i + 4, &z, 4);
  }
  for (size_t t = 1; i < n; ++i, ++t) p[i] ^= static_cast<unsigned char>(17 * t);
}

// One node of an index file as the format describes it.
struct NodeView {
  char type = 0;
  int count = 0;
  std::vector<int32_t> pointers;            // count + 1 of them
  std::vector<std::vector<unsigned char>> keys;  // count key values
};

inline NodeView read_node_bytes(const std::vector<unsigned char>& file, size_t offset, int node_size, int key_length,
                                bool scrambled) {
  std::vector<unsigned char> node(file.begin() + static_cast<long>(offset),
                                  file.begin() + static_cast<long>(offset) + node_size);
  if (scrambled) reference_unscramble(node.data(), node.size());
  NodeView view;
  view.type = static_cast<char>(node[node_size - 1]);
  view.count = le16(node, node_size - 3);
  int stride = key_length + 4;
  for (int j = 0; j <= view.count && (j + 1) * stride <= node_size - 3; ++j) {
    view.pointers.push_back(static_cast<int32_t>(le32(node, j * stride)));
    if (j < view.count)
      view.keys.emplace_back(node.begin() + j * stride + 4, node.begin() + j * stride + 4 + key_length);
  }
  return view;
}

}  // namespace enginetest
