#include "PhotoSeriesPause.h"

#include <chrono>

#include <QAbstractButton>

#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "platform/dispatch/MainExecutor.h"
// The screen's widget accessors hand out its widgets by type.
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/UIMenuView.h"
#include "View/HomePaddingLabel.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/ImageView.h"

namespace vantelle::demo {
namespace {

// How often the screen is looked at: a person notices a refused photo no sooner.
constexpr auto kLook = std::chrono::milliseconds(50);

}  // namespace

std::unique_ptr<PhotoSeriesPause> PhotoSeriesPause::forTap(const QAbstractButton& shutter,
                                                          std::shared_ptr<platform::ReplayClock> clock) {
  const auto* series = dynamic_cast<const StitchCameraViewController*>(platform::Screen::holding(&shutter));
  if (!series) return nullptr;
  return std::make_unique<PhotoSeriesPause>(*series, std::move(clock));
}

PhotoSeriesPause::PhotoSeriesPause(const StitchCameraViewController& screen, std::shared_ptr<platform::ReplayClock> clock)
    : screen_(&screen), photosBefore_(screen.model().photos().size()), clock_(std::move(clock)) {
  clock_->pause();
  watch_ = platform::Timer::repeating(*platform::mainExecutor(), kLook, [this] { check(); });
}

PhotoSeriesPause::~PhotoSeriesPause() { end(); }

void PhotoSeriesPause::end() {
  if (ended()) return;
  watch_.invalidate();
  clock_->unpause();
}

void PhotoSeriesPause::check() {
  if (!screen_) return end();
  const StitchCameraModel& model = screen_->model();
  // A photo kept for this tap waits for its answer to the host; a take under way for its photo.
  if (model.cvType() != CVHandlerType::take && model.photos().size() <= photosBefore_) end();
}

}  // namespace vantelle::demo
