#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/qt/Animation.h"

namespace platform {

class Screen;

// Makes a screen owned through shared pointers whose last owner deletes it on a later turn of the
// event loop (deleteLater), so a screen can let go of itself from inside one of its own handlers.
template <class T, class... Args>
std::shared_ptr<T> makeScreen(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* screen) { screen->deleteLater(); });
}

// One screen of the interface, as a phone's view controller: a view built on first use, the
// appearance and layout callbacks, child screens whose appearance follows their parent's, and
// screens presented over it, each covering the whole view of the screen that presents it.
//
// Ownership: whoever makes a screen holds it (the host its entry screen); a parent holds its
// children and a presenting screen what it presents, until removal or dismissal. Closures that
// refer to a screen hold a weak_ptr (weak_from_this) or a QPointer. A screen owns its view.
class Screen : public QObject, public std::enable_shared_from_this<Screen> {
 public:
  using Completion = std::function<void()>;

  // A screen with a plain view; subclasses build their own (loadView).
  Screen();
  ~Screen() override;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The view, built by loadView() and then viewDidLoad() on first use.
  QWidget* view();
  // The view when it has been built; null otherwise.
  QWidget* viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }

  // True between viewDidAppear and viewWillDisappear.
  bool isAppeared() const { return appearance_ == Appearance::appeared; }

  // Makes `child` a child screen: its appearance follows this screen's from now on. Placing the
  // child's view inside this screen's view is the caller's part, as on the phone.
  void addChild(std::shared_ptr<Screen> child);
  // Leaves the parent; the caller takes the view out (removeFromSuperview) when it is placed there.
  void removeFromParent();
  Screen* parentScreen() const { return parent_; }
  const std::vector<std::shared_ptr<Screen>>& children() const { return children_; }

  // Presents `screen` over this screen's stack: the outermost parent presents it, above whatever
  // that parent already presents. It covers the presenter's view as its presentation style says;
  // the completion runs on the main executor once the new screen has appeared. Throws
  // std::logic_error for a null screen or one that is already presented or a child.
  void present(std::shared_ptr<Screen> screen, bool animated, Completion completion = {});

  // Dismisses what this screen (or its outermost parent) presents, with everything above it; a
  // screen that presents nothing is dismissed by its presenter. The completion runs on the main
  // executor once the presenter has appeared again (at once when there is nothing to dismiss).
  void dismiss(bool animated, Completion completion = {});

  // How a screen covers its presenter: fullScreen slides up and makes the presenter disappear;
  // overFullScreen fades in over it, and the presenter stays appeared (alerts).
  enum class PresentationStyle { fullScreen, overFullScreen };
  PresentationStyle presentationStyle() const { return presentationStyle_; }
  void setPresentationStyle(PresentationStyle style) { presentationStyle_ = style; }

  Screen* presentedScreen() const { return presented_.get(); }
  Screen* presentingScreen() const { return presenter_; }

  // The screen whose view is `widget` or holds it most closely; null when no screen does.
  static Screen* holding(const QWidget* widget);

 protected:
  // Builds the view; the default makes a plain widget. An override calls setView.
  virtual void loadView();
  // Hands the screen its view (once, from loadView).
  void setView(QWidget* view);

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // Around every size change of the view.
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class HostWindow;
  enum class Appearance { disappeared, appearing, appeared, disappearing };

  // Starts an appearance change of this screen and its children (nothing when it is already
  // appearing or appeared, or disappearing or disappeared); endAppearance completes it.
  void beginAppearance(bool appearing, bool animated);
  void endAppearance();
  Screen& outermost();
  void dismissPresented(bool animated, Completion completion);
  QPointer<ViewAnimation> animateCover(bool appearing, bool animated, Completion done);

  QPointer<QWidget> view_;
  Screen* parent_ = nullptr;                       // holds this screen in children_
  std::vector<std::shared_ptr<Screen>> children_;
  Screen* presenter_ = nullptr;                    // holds this screen in presented_
  std::shared_ptr<Screen> presented_;
  QPointer<ViewAnimation> transition_;             // the running present or dismiss slide
  Appearance appearance_ = Appearance::disappeared;
  PresentationStyle presentationStyle_ = PresentationStyle::fullScreen;
  bool animatedAppearance_ = false;                // the animated flag of the running transition
};

}  // namespace platform
