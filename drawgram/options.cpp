/*
 * Turns the options of the command line into an Answers value. Each option has a callback that
 * splits its text, checks the values and stores them only when they pass, so a field left empty
 * means that its question is still to be asked. A last callback on the app compares fields that
 * different options have filled.
 */
#include "options.h"

#include "console/cli.h"

namespace sv::drawgram {

namespace {

// An axis option: a limit and a tick count, as the axis question reads them.
std::function<void(const std::string&)> axis(const std::string& option, const char* limit, const char* ticks,
                                             std::optional<Limits>& to) {
  // The names are captured by copy because the function outlives this call; `to` is captured by
  // reference, so the caller's optional must outlive the parse.
  return [=, &to](const std::string& text) {
    Limits l{};
    option_values(option, text, l.limit, l.ticks);
    if (!usable_limit(l.limit))
      option_error(option, std::string(limit) + " must be greater than 0, not " + num(l.limit));
    if (!usable_ticks(l.ticks))
      option_error(option, std::string(ticks) + " must be " + num(kMaxTicks) + " or fewer, not " + num(l.ticks));
    // Assigned last, so a refused limit or tick count leaves the axis unanswered.
    to = l;
  };
}

}  // namespace

void declare_options(CLI::App& app, Answers& a) {
  app.add_option_function<std::vector<std::string>>(
         "FILE",
         [&a](const std::vector<std::string>& v) {
           if (v.size() > 5)
             option_error("FILE", "the number of files must be 1 to 5, not " + num(static_cast<int32_t>(v.size())));
           a.files = v;
         },
         "answers \"input number of files?\" and \"input file name\" 1 to 5: the semivariogram files")
      ->type_name("");
  app.add_option_function<std::string>(
         "--title", [&a](const std::string& v) { a.title = v; },
         "answers \"intput title\" (not asked, and empty, when the files, --y and --x are given)")
      ->type_name("TEXT");
  app.add_option_function<std::string>("--y", axis("--y", "yls", "nticks", a.y), "answers \"input yls, nticks\"")
      ->type_name("YLS,NTICKS");
  app.add_option_function<std::string>("--x", axis("--x", "xls", "ntickl", a.x), "answers \"input xls, ntickl:\"")
      ->type_name("XLS,NTICKL");
  // Each --model takes one text, so a file name after it is not swallowed as a second model;
  // take_all gathers the repeated options into one list, in order.
  app.add_option_function<std::vector<std::string>>(
         "--model",
         [&a](const std::vector<std::string>& v) {
           a.models.clear();
           for (const std::string& text : v) {
             Model m;
             option_values("--model", text, m.offset, m.h2, m.k0, m.nu);
             // Written as a negated range so that NaN is refused too, along with both ends 0 and
             // 1.
             if (!(m.nu > 0.0f && m.nu < 1.0f)) option_error("--model", "nu must lie inside (0, 1), not " + num(m.nu));
             a.models.push_back(m);
           }
         },
         "answers \"would you like to overlay von Karman model?\" with y, and \"input model k params offset, h2, "
         "k0, nu:\" for file k; once per file, in order; the lines are drawn on the first page")
      ->type_name("N2,H2,Ko,nu")
      ->take_all()
      ->expected(1)
      ->allow_extra_args(false);
  // With the files on the command line a count of models that differs is a
  // slip of the command line; with the files answered, the run refuses it.
  app.callback([&a] {
    // Compared after the whole line is parsed, as files and models may come in either order.
    if (!a.files.empty() && !a.models.empty() && a.models.size() != a.files.size())
      option_error("--model", "wants one model per file, not " + std::to_string(a.models.size()) + " for " +
                                  std::to_string(a.files.size()) + (a.files.size() == 1 ? " file" : " files"));
  });
}

}  // namespace sv::drawgram
