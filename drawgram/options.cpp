/*
 * Turns command line text into the Answers that the dialogue consults before it asks a question.
 * Each option has a callback that checks its own value and stores it, and a final callback
 * compares the options with each other once all have been read. Refusals go through option_error,
 * with the option's name in front. Checks that need the number of files are made only when files
 * were named, since otherwise they are known only from the dialogue.
 */
#include "options.h"

#include <string>
#include <vector>

#include "console/cli.h"

namespace sv::drawgram {

namespace {

// An axis option: a limit and a tick count, as the axis question reads them.
std::function<void(const std::string&)> axis(const std::string& option, const char* limit, const char* ticks,
                                             std::optional<Limits>& to) {
  // The copy capture keeps the option name and the two label pointers, which point at string
  // literals and so outlast this function; only the destination is held by reference.
  return [=, &to](const std::string& text) {
    Limits l{};
    option_values(option, text, l.limit, l.ticks);
    if (!usable_limit(l.limit))
      option_error(option, std::string(limit) + " must be greater than 0, not " + num(l.limit));
    // Only the upper end is checked: 301 is refused, while 300, 0 and -5 pass, the last two
    // meaning no ticks.
    if (!usable_ticks(l.ticks))
      option_error(option, std::string(ticks) + " must be " + num(kMaxTicks) + " or fewer, not " + num(l.ticks));
    // Stored only after both checks, so the optional is never filled with a refused pair.
    to = l;
  };
}

}  // namespace

// The callbacks capture a by reference, so it must outlive the parsing of app.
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
  app.add_option_function<std::vector<std::string>>(
         "--model",
         [&a](const std::vector<std::string>& v) {
           // Both lists start empty, so a second call replaces the earlier models instead of
           // adding to them.
           a.models.clear();
           a.axes.clear();
           for (const std::string& text : v) {
             Model m;
             Axes ax;
             // Any count other than six goes to the four-value reader, so three values are
             // reported as a wrong count of four.
             const bool six = option_tokens(text).size() == 6;
             if (six)
               option_values("--model", text, m.n2, m.h2, m.ko, m.nu, ax.angle, ax.ratio);
             else
               option_values("--model", text, m.n2, m.h2, m.ko, m.nu);
             // Written as a negated range test so that NaN, for which every comparison is false,
             // is refused as well.
             if (!(m.nu > 0.0f && m.nu < 1.0f)) option_error("--model", "nu must lie inside (0, 1), not " + num(m.nu));
             if (six && !(ax.angle >= 0.0f && ax.angle < 180.0f))
               option_error("--model", "angle must lie in [0, 180), not " + num(ax.angle));
             if (six && !(ax.ratio > 0.0f && ax.ratio <= 1.0f))
               option_error("--model", "ratio must lie inside (0, 1], not " + num(ax.ratio));
             // The models read so far set the form: axes is empty after a four-value one and
             // filled after a six-value one. Four values followed by six give true != false and
             // are refused. This keeps axes either empty or as long as models.
             if (!a.models.empty() && six != !a.axes.empty())
               option_error("--model", "all four values or all six, not both");
             a.models.push_back(m);
             if (six) a.axes.push_back(ax);
           }
         },
         "answers \"would you like to overlay von Karman model?\" with y, and \"input model k params offset, h2, "
         "k0, nu:\" for file k; once per file, in order; the lines are drawn on the first page. With --directions "
         "six values N2,H2,Ko,nu,ANGLE,RATIO (angle [0, 180), ratio (0, 1]), once for all files or once per file: "
         "each file's line at its direction")
      ->type_name("N2,H2,Ko,nu")
      ->take_all()
      ->expected(1)
      ->allow_extra_args(false);
  app.add_option_function<std::string>(
         "--directions",
         [&a](const std::string& text) {
           a.directions.clear();
           for (std::string_view tok : option_tokens(text)) {
             double d = 0;
             if (!parse_value(tok, d)) option_error("--directions", quote(std::string(tok)) + " is not a number");
             if (!(d >= 0.0 && d < 180.0))
               option_error("--directions", quote(std::string(tok)) + ": a direction lies in [0, 180) degrees");
             a.directions.push_back(d);
           }
           // Text without a single token never enters the loop, so the empty list is caught here.
           if (a.directions.empty()) option_error("--directions", "wants one direction per file");
         },
         "the azimuth (degrees clockwise from north, [0, 180)) of each file's pairs, one per file, in order: a "
         "six-value --model is drawn at each file's direction")
      ->type_name("D,D,...");
  // With the files on the command line a count of models that differs is a
  // slip of the command line; with the files answered, the run refuses it.
  app.callback([&a] {
    const std::string files = std::to_string(a.files.size()) + (a.files.size() == 1 ? " file" : " files");
    const bool six = !a.axes.empty();
    // These two checks compare different options, which may come in either order, so they wait
    // until all are parsed.
    if (six && a.directions.empty()) option_error("--model", "six values want --directions, one per file");
    if (!six && !a.directions.empty())
      option_error("--directions", "draws six-value models: give --model N2,H2,Ko,nu,ANGLE,RATIO");
    if (a.files.empty()) return;
    if (!a.directions.empty() && a.directions.size() != a.files.size())
      option_error("--directions", std::to_string(a.directions.size()) +
                                       (a.directions.size() == 1 ? " direction for " : " directions for ") + files);
    // One six-value model may serve every file, because the directions tell the files apart: with
    // 2 files, one such model passes, but one four-value model is refused.
    if (!a.models.empty() && a.models.size() != a.files.size() && !(six && a.models.size() == 1))
      option_error("--model", (six ? "wants one model, or one per file, not " : "wants one model per file, not ") +
                                  std::to_string(a.models.size()) + " for " + files);
  });
}

}  // namespace sv::drawgram
