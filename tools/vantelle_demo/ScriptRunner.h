#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DemoScript.h"
#include "platform/dispatch/Executor.h"

class QWidget;

namespace vantelle::demo {

// What a script run asks of the host.
struct ScriptHost {
  std::function<std::vector<std::string>()> events;  // the callback log's event names so far
  std::function<double()> walkSeconds;  // the walk's recording time (0 before it starts)
  std::function<double()> playSeconds;  // the replay's play time: runs while its camera plays, slowed with the machine
  std::function<bool()> ended;  // the capture is over: none of the framework's screens is left
};

// The widget of `window` that `control` names (object name, or visible text with case ignored) and a
// tap at whose centre reaches it: on show, enabled and not covered. Null when there is none.
QWidget* findControl(QWidget& window, const std::string& control);

// Runs a script's steps against `window`, polling on `queue` (the main queue in real time, as the
// hang ceiling must be; the main executor when null): a step waits for its condition until its
// time-out (play time; or, while nothing plays, the hang ceiling on the queue's clock); each
// finished step is saved as a screenshot in `screens`; after the last one it waits for the host's
// end. Reports once, through `finished`, the exit status: 0 done, 4 a step or the end timed out, 1
// the capture ended with steps left or a screenshot could not be written. Main thread only; `window`
// must outlive the run.
class ScriptRunner final : public std::enable_shared_from_this<ScriptRunner> {
 public:
  static std::shared_ptr<ScriptRunner> make(std::vector<ScriptStep> steps, QWidget& window,
                                            std::filesystem::path screens, ScriptHost host,
                                            std::function<void(int status)> finished,
                                            std::shared_ptr<platform::Executor> queue = nullptr);

  // Begins with the first step; polls for as long as the runner lives and has not finished.
  void start();

 private:
  ScriptRunner(std::vector<ScriptStep> steps, QWidget& window, std::filesystem::path screens, ScriptHost host,
               std::function<void(int status)> finished, std::shared_ptr<platform::Executor> queue);

  void schedule();
  void poll();
  // True when the step is done (its action made, or its condition met).
  bool attempt(const ScriptStep& step);
  bool screenshot(const std::string& name);
  void finish(int status, const std::string& message);
  void restartWait();  // a step or the final wait begins
  // Why a wait of `seconds` has timed out; empty while it has not.
  std::string timedOut(double seconds);

  const std::vector<ScriptStep> steps_;
  QWidget& window_;
  const std::filesystem::path screens_;
  const ScriptHost host_;
  std::function<void(int)> finished_;
  const std::shared_ptr<platform::Executor> queue_;
  std::size_t next_ = 0;          // the step under way
  platform::SteadyTime since_;    // when it began, on the executor's clock
  double playedSince_ = 0;        // the play time then
  platform::SteadyTime stillSince_;  // since when the play time has not moved
  double playedLast_ = 0;            // the play time seen last
  bool shotPending_ = false;      // the step before it is done and waits for its screenshot
  double endSeconds_ = 120;       // time-out of the final wait
  bool done_ = false;
};

}  // namespace vantelle::demo
