#pragma once
// A legacy slot walk played from a script, for the `_old` loaders' tests.
// Each kind of step (first, next) plays its steps in order and then keeps
// giving its last one, as a walk that no longer moves would.
#include <string>
#include <vector>

#include "lists/legacy_slot_walk.h"

namespace liststest {

class ScriptedWalk final : public objstore::lists::LegacySlotWalk {
 public:
  using Step = objstore::lists::LegacySlotStep;

  static Step slot(const std::string& name, const std::string& text = "", char type = 'c', double number = 0) {
    Step step;
    step.slot_name = name;
    step.value_text = text;
    step.value_type = type;
    step.number = number;
    return step;
  }
  static Step status(unsigned code) {
    Step step;
    step.status = code;
    return step;
  }

  ScriptedWalk(std::vector<Step> first, std::vector<Step> next) : first_(std::move(first)), next_(std::move(next)) {}

  Step first_slot(const char*, const char*) override { return play("first", first_); }
  Step next_slot(const char*, const char*) override { return play("next", next_); }
  Step first_slot_value(const char*, const char*) override { return play("first value", first_); }
  Step next_slot_value(const char*, const char*) override { return play("next value", next_); }
  std::string found_in_file() const override { return "bound"; }

  // The steps asked for, by kind, in order.
  std::vector<std::string> calls;

 private:
  Step play(const char* kind, std::vector<Step>& steps) {
    calls.emplace_back(kind);
    const std::size_t index = kind[0] == 'f' ? first_played_++ : next_played_++;
    return index < steps.size() ? steps[index] : steps.back();
  }
  std::vector<Step> first_;
  std::vector<Step> next_;
  std::size_t first_played_ = 0;
  std::size_t next_played_ = 0;
};

}  // namespace liststest
