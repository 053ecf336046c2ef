// The outputs of one run, declared before any work: checked together (no
// two name one file, none is an input, each can be written), written under
// temporary names as the run goes, and put in place together at its end.
// An error before commit() leaves every file as it was.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outfile.h"

namespace sv {

// One output: what names it (an option such as "--json", or what a dialogue
// asked for) and its name as given; an empty name is an output not asked for.
struct Output {
  std::string option, path;
};

// Two outputs that lead to one file: the earlier declared and the later.
struct OutputClash {
  const Output& first;
  const Output& second;
  // "names the same file as --a, "x"; each output needs its own", to follow
  // the second's option.
  std::string why() const;
};

class Outputs {
 public:
  // Declares an output; returns its number, for open().
  size_t declare(std::string option, std::string path);
  const Output& operator[](size_t k) const { return list_[k]; }
  size_t size() const { return list_.size(); }

  // The first pair that names one file, however spelled ("x", "./x", a link
  // to x, a hard link), in the order declared.
  std::optional<OutputClash> clash() const;
  // Refuses each output that is one of the inputs (an empty one is none).
  void refuse_over(const std::vector<std::string>& inputs) const;
  // Refuses an output that cannot be written (no folder, no permission).
  void check_writable() const;
  // All three: a clash first, worded "--b: names the same file as --a,
  // "x"; each output needs its own", then output by output whether it is an
  // input and whether it can be written.
  void check(const std::vector<std::string>& inputs) const;

  // The output's file, written under a temporary name until commit().
  OutputFile& open(size_t k);
  // Hands over an output of another kind (a grid) written under a
  // temporary name: its commit() is called with the rest.
  template <class T>
  T& keep(std::unique_ptr<T> pending) {
    T& t = *pending;
    std::shared_ptr<T> held(std::move(pending));
    pending_.push_back({held, [p = held.get()] { p->commit(); }});
    return t;
  }
  // Puts every opened or kept output in place, in the order they came; when
  // one fails, those after it are discarded.
  void commit();

 private:
  struct Pending {
    std::shared_ptr<void> object;
    std::function<void()> commit;
  };
  std::vector<Output> list_;
  std::vector<Pending> pending_;
};

}  // namespace sv
