#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "DemoScript.h"

class QWidget;

namespace vantelle::demo {

// What a script run asks of the host.
struct ScriptHost {
  std::function<std::vector<std::string>()> events;  // the callback log's event names so far
  std::function<double()> replaySeconds;             // recording time played so far (0 before the camera starts)
  std::function<bool()> ended;  // an end, cancel or clearAll callback came and no framework screen is left
};

// The widget of `window` that `control` names (object name, or visible text with case ignored) and a
// tap at whose centre reaches it: on show, enabled and not covered. Null when there is none.
QWidget* findControl(QWidget& window, const std::string& control);

// Runs a script's steps against `window` on the main thread, polling: a step waits for its condition
// until its time-out; each finished step is saved as a screenshot in `screens`; after the last one
// it waits for the host's end. Reports once, through `finished`, the exit status: 0 done, 4 a step
// or the end timed out, 1 the capture ended with steps left or a screenshot could not be written.
class ScriptRunner final : public QObject {
 public:
  ScriptRunner(std::vector<ScriptStep> steps, QWidget& window, std::filesystem::path screens, ScriptHost host,
               std::function<void(int status)> finished);

  void start();

 private:
  using Clock = std::chrono::steady_clock;

  void poll();
  // True when the step is done (its action made, or its condition met).
  bool attempt(const ScriptStep& step);
  bool screenshot(const std::string& name);
  void finish(int status, const std::string& message);

  const std::vector<ScriptStep> steps_;
  QWidget& window_;
  const std::filesystem::path screens_;
  const ScriptHost host_;
  std::function<void(int)> finished_;
  QTimer timer_;
  std::size_t next_ = 0;          // the step under way
  Clock::time_point since_;       // when it began
  bool shotPending_ = false;      // the step before it is done and waits for its screenshot
  double endSeconds_ = 120;       // time-out of the final wait
  bool done_ = false;
};

}  // namespace vantelle::demo
