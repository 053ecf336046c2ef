/*
 * Keeps the declared outputs in a list whose index serves as their handle, and the opened ones in
 * a second list that owns them until commit(). Checks read only the first list, so they can run
 * before anything is opened.
 */
#include "outputs.h"

#include "cli.h"
#include "failure.h"

namespace sv {

std::string OutputClash::why() const {
  return "names the same file as " + first.option + ", " + quoted_name(second.path) + "; each output needs its own";
}

size_t Outputs::declare(std::string option, std::string path) {
  list_.push_back({std::move(option), std::move(path)});
  return list_.size() - 1;
}

std::optional<OutputClash> Outputs::clash() const {
  for (size_t k = 0; k < list_.size(); ++k)
    for (size_t q = 0; q < k; ++q) {
      const std::string &a = list_[q].path, &b = list_[k].path;
      // The clash holds references into list_, so a later declare() can leave them dangling.
      if (!a.empty() && !b.empty() && (a == b || same_file(a, b))) return OutputClash{list_[q], list_[k]};
    }
  return std::nullopt;
}

namespace {

void refuse_over_one(const Output& o, const std::vector<std::string>& inputs) {
  for (const std::string& in : inputs)
    if (!o.path.empty() && !in.empty()) refuse_overwrite(in, o.path);
}

void writable_one(const Output& o) {
  if (!o.path.empty()) sv::check_writable(o.path);
}

}  // namespace

void Outputs::refuse_over(const std::vector<std::string>& inputs) const {
  for (const Output& o : list_) refuse_over_one(o, inputs);
}

void Outputs::check_writable() const {
  for (const Output& o : list_) writable_one(o);
}

void Outputs::check(const std::vector<std::string>& inputs) const {
  if (const std::optional<OutputClash> c = clash()) throw Failure(c->second.option + ": " + c->why());
  // Output by output: whether it is an input, then whether it can be written.
  for (const Output& o : list_) {
    refuse_over_one(o, inputs);
    writable_one(o);
  }
}

// The reference returned is good only until commit(), which destroys the object. An undeclared
// number throws std::out_of_range.
OutputFile& Outputs::open(size_t k) {
  auto f = std::make_unique<OutputFile>(list_.at(k).path);
  return keep(std::move(f));
}

void Outputs::commit() {
  // Moved to a local so that an exception destroys the outputs not yet committed; those already in
  // place stay.
  std::vector<Pending> all = std::move(pending_);
  pending_.clear();
  for (Pending& p : all) p.commit();
}

}  // namespace sv
