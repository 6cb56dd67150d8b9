/*
 * Keeps a tree of child screens and a chain of presented screens in step with their widgets and
 * appearance callbacks. An appearance change has two halves, beginAppearance and endAppearance,
 * which pass from a screen to its children; present and dismiss put the cover animation between
 * them. Parents and presenters hold shared pointers downwards, while the pointers back up are raw
 * and are cleared on each removal. Resizes reach a screen through an event filter on its view, and
 * a property on that view leads from a widget back to its screen.
 */
#include "platform/qt/Screen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <QEvent>

#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/ViewHierarchy.h"

namespace platform {
namespace {

constexpr const char* kScreenProperty = "platform.screen";
constexpr std::chrono::milliseconds kTransitionDuration{300};

// Runs `completion` on the main executor, never inline.
void postCompletion(Screen::Completion completion) {
  if (completion) mainExecutor()->post(std::move(completion));
}

}  // namespace

Screen::Screen() = default;

Screen::~Screen() {
  // The views of children and of a presented screen lie in this view but are theirs to delete,
  // whenever those screens go.
  for (const auto& child : children_) {
    // Another owner may keep the child alive, and its raw pointer back would then dangle.
    child->parent_ = nullptr;
    if (child->view_) child->view_->setParent(nullptr);
  }
  if (presented_) {
    presented_->presenter_ = nullptr;
    if (presented_->view_) presented_->view_->setParent(nullptr);
  }
  // view_ is a QPointer, so it is null here if the widget has already been destroyed, and the
  // delete does nothing.
  delete view_.data();
}

// viewDidLoad runs once view_ is set, so it may call view() freely. A loadView override must not
// do so before setView: view_ is still null then, and loadView would be entered again.
QWidget* Screen::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(new QWidget);
    viewDidLoad();
  }
  return view_;
}

void Screen::loadView() { setView(new QWidget); }

void Screen::setView(QWidget* view) {
  if (view_ || !view) throw std::logic_error("Screen::setView: a screen gets exactly one view");
  view_ = view;
  // Stored as a QObject pointer, the type holding() asks for before it casts back to Screen.
  view->setProperty(kScreenProperty, QVariant::fromValue<QObject*>(this));
  view->installEventFilter(this);
}

bool Screen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) {
    viewWillLayoutSubviews();
    // Resizing the presented view sends it a Resize event of its own, so the change travels up the
    // stack. During a slide this is left out, as it would jump the cover to its final place; the
    // slide reads the parent's current rect at each step.
    if (presented_ && presented_->view_ && !presented_->transition_) presented_->view_->setGeometry(view_->rect());
    viewDidLayoutSubviews();
  }
  // False lets the widget handle the event too.
  return false;
}

// A change may be reversed halfway: a screen that is disappearing can start appearing again, and
// endAppearance then completes the latest direction.
void Screen::beginAppearance(bool appearing, bool animated) {
  if (appearing) {
    if (appearance_ == Appearance::appearing || appearance_ == Appearance::appeared) return;
    // Builds the view, so that viewWillAppear finds it loaded.
    view();
    appearance_ = Appearance::appearing;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::disappearing || appearance_ == Appearance::disappeared) return;
    appearance_ = Appearance::disappearing;
    viewWillDisappear(animated);
  }
  animatedAppearance_ = animated;
  // Iterates over a copy, since the callbacks may add or remove children. A child added from
  // viewWillAppear has already begun in addChild, so the call here returns at once.
  for (const auto& child : std::vector(children_)) child->beginAppearance(appearing, animated);
}

// Does nothing when no change is running. The state is set before the callback, so isAppeared() is
// already true inside viewDidAppear.
void Screen::endAppearance() {
  if (appearance_ == Appearance::appearing) {
    appearance_ = Appearance::appeared;
    viewDidAppear(animatedAppearance_);
  } else if (appearance_ == Appearance::disappearing) {
    appearance_ = Appearance::disappeared;
    viewDidDisappear(animatedAppearance_);
  } else {
    return;
  }
  for (const auto& child : std::vector(children_)) child->endAppearance();
}

void Screen::addChild(std::shared_ptr<Screen> child) {
  if (!child || child.get() == this || child->parent_ == this) return;
  // Leaves any former parent first, with the disappearance callbacks if the child was showing
  // there.
  child->removeFromParent();
  child->parent_ = this;
  children_.push_back(child);
  // Only the first half is run here; the parent's own endAppearance completes it. Under a parent
  // that is not showing, the child waits for the parent's next appearance.
  if (appearance_ == Appearance::appearing) {
    child->beginAppearance(true, animatedAppearance_);
  } else if (appearance_ == Appearance::appeared) {
    // After the caller has placed the child's view, as on the phone.
    mainExecutor()->post([parent = QPointer<Screen>(this), weak = std::weak_ptr<Screen>(child)] {
      const std::shared_ptr<Screen> added = weak.lock();
      // By this later turn the child may have moved elsewhere or the parent may have gone from
      // view. In the second case the child appears with the parent next time.
      if (!parent || !added || added->parent_ != parent || !parent->isAppeared()) return;
      added->beginAppearance(true, false);
      added->endAppearance();
    });
  }
}

void Screen::removeFromParent() {
  if (!parent_) return;
  // Both halves run before the link is cut, so the callbacks can still reach parentScreen(). For a
  // screen that is not showing, both calls do nothing.
  beginAppearance(false, false);
  endAppearance();
  Screen* parent = parent_;
  parent_ = nullptr;
  // The parent may hold the last reference; deletion waits for the event loop either way.
  auto& siblings = parent->children_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& s) { return s.get() == this; }),
                 siblings.end());
}

Screen& Screen::outermost() {
  Screen* screen = this;
  while (screen->parent_) screen = screen->parent_;
  return *screen;
}

Screen* Screen::holding(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    // A widget without the property yields a null pointer, and the walk goes on to its parent.
    if (auto* screen = dynamic_cast<Screen*>(widget->property(kScreenProperty).value<QObject*>())) return screen;
  }
  return nullptr;
}

void Screen::present(std::shared_ptr<Screen> screen, bool animated, Completion completion) {
  if (!screen || screen->presenter_ || screen->parent_ || screen.get() == &outermost()) {
    throw std::logic_error("Screen::present: the screen is missing, already presented or a child");
  }
  // If A presents B, a child of A that presents C puts it on B, the top of the stack.
  Screen* presenter = &outermost();
  while (presenter->presented_) presenter = presenter->presented_.get();
  presenter->presented_ = screen;
  screen->presenter_ = presenter;

  QWidget* container = presenter->view();
  QWidget* cover = screen->view();
  cover->setParent(container);
  cover->setGeometry(container->rect());
  cover->raise();
  const bool covers = screen->presentationStyle_ == PresentationStyle::fullScreen;
  screen->beginAppearance(true, animated);
  if (covers) presenter->beginAppearance(false, animated);
  // Setting up the animation puts the cover in its starting state before show() below; shown
  // earlier, it would flash at its final place.
  screen->transition_ = screen->animateCover(true, animated,
      [shown = QPointer<Screen>(screen.get()), under = QPointer<Screen>(presenter), covers,
       completion = std::move(completion)] {
        if (shown) shown->endAppearance();
        if (under && covers) under->endAppearance();
        if (completion) completion();
      });
  cover->show();
}

void Screen::dismiss(bool animated, Completion completion) {
  Screen& root = outermost();
  // When A presents B and B presents C, dismissing from B removes C, while dismissing from C,
  // which presents nothing, asks B to remove it.
  Screen* presenter = root.presented_ ? &root : root.presenter_;
  if (!presenter) {
    postCompletion(std::move(completion));
    return;
  }
  presenter->dismissPresented(animated, std::move(completion));
}

// Needs a presented screen, as stack.back() is used unchecked; dismiss picks a presenter that has
// one.
void Screen::dismissPresented(bool animated, Completion completion) {
  // The whole stack above this screen goes at once; its screens live on in the completion until
  // their views are out.
  std::vector<std::shared_ptr<Screen>> stack;
  for (auto screen = presented_; screen; screen = screen->presented_) stack.push_back(screen);
  presented_.reset();
  bool covered = false;  // this screen disappeared under one of them
  for (const auto& screen : stack) {
    screen->presenter_ = nullptr;
    screen->presented_.reset();
    covered = covered || screen->presentationStyle_ == PresentationStyle::fullScreen;
    // Otherwise an unfinished animation and the one started below would both move the same view.
    if (screen->transition_) screen->transition_->stop();
  }
  Screen& top = *stack.back();
  for (const auto& screen : stack) {
    // Just the topmost view is seen leaving; those between it and this screen vanish at once.
    if (screen.get() != &top && screen->view_) screen->view_->hide();
  }
  top.beginAppearance(false, animated);
  // One fullScreen screen anywhere in the stack is enough: with B fullScreen over A and an alert
  // over B, A appears again although the alert itself fades.
  if (covered) beginAppearance(true, animated);
  top.transition_ = top.animateCover(false, animated, [self = QPointer<Screen>(this), stack, covered,
                                                       completion = std::move(completion)] {
    for (const auto& screen : stack) {
      if (!screen->view_) continue;
      screen->view_->hide();
      // Out of the presenter's view, the widget is no longer destroyed along with it.
      screen->view_->setParent(nullptr);
      // A fade out ends at alpha 0. A later slide does not touch alpha, so the view would stay
      // invisible.
      setViewAlpha(*screen->view_, 1);
    }
    stack.back()->endAppearance();
    if (self && covered) self->endAppearance();
    if (completion) completion();
  });
}

// Slides the view up from (or down to) the bottom of its parent, or fades it, by the presentation
// style; `done` runs on the main executor at the end.
QPointer<ViewAnimation> Screen::animateCover(bool appearing, bool animated, Completion done) {
  const QPointer<QWidget> cover(view_);
  const bool slide = presentationStyle_ == PresentationStyle::fullScreen;
  auto step = [cover, appearing, slide](double progress) {
    if (!cover || !cover->parentWidget()) return;
    // The visible share. In a parent 800 high at progress 0.25, a cover sliding in stands 600 px
    // down and one sliding out 200 px.
    const double shown = appearing ? progress : 1 - progress;
    if (slide) {
      cover->setGeometry(cover->parentWidget()->rect().translated(
          0, static_cast<int>(std::lround((1 - shown) * cover->parentWidget()->height()))));
    } else {
      setViewAlpha(*cover, shown);
    }
  };
  step(0);
  return ViewAnimation::start(*view_, animated ? kTransitionDuration : Duration::zero(), std::move(step),
                              [self = QPointer<Screen>(this), done = std::move(done)](bool) {
                                // Cleared before done(), so the callbacks run there see no
                                // transition in progress.
                                if (self) self->transition_ = nullptr;
                                done();
                              },
                              appearing ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
}

}  // namespace platform
