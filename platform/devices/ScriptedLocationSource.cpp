#include "platform/devices/ScriptedLocationSource.h"

#include <stdexcept>

#include "platform/dispatch/MainExecutor.h"

namespace platform {
namespace {

bool isAuthorized(LocationAuthorizationStatus status) {
  return status == LocationAuthorizationStatus::authorizedAlways ||
         status == LocationAuthorizationStatus::authorizedWhenInUse;
}

}  // namespace

LocationAuthorizationStatus ScriptedLocationSource::authorizationStatus() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

void ScriptedLocationSource::setDelegate(std::weak_ptr<LocationSourceDelegate> delegate) {
  const std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void ScriptedLocationSource::setDesiredAccuracy(double metres) {
  const std::lock_guard lock(mutex_);
  desiredAccuracy_ = metres;
}

double ScriptedLocationSource::desiredAccuracy() const {
  const std::lock_guard lock(mutex_);
  return desiredAccuracy_;
}

void ScriptedLocationSource::requestLocation() {
  std::weak_ptr<LocationSourceDelegate> delegate;
  Answer answer = Error{kErrorDomain, 1, "The location is unknown"};
  {
    const std::lock_guard lock(mutex_);
    delegate = delegate_;
    if (!isAuthorized(status_)) {
      answer = Error{kErrorDomain, 2, "Location use is not authorised"};
    } else if (answer_) {
      answer = *answer_;
    }
  }
  mainExecutor()->post([delegate = std::move(delegate), answer = std::move(answer)] {
    const auto receiver = delegate.lock();
    if (!receiver) return;
    if (const auto* fixes = std::get_if<std::vector<Location>>(&answer)) {
      receiver->didUpdateLocations(*fixes);
    } else {
      receiver->didFailWithError(std::get<Error>(answer));
    }
  });
}

void ScriptedLocationSource::setAuthorizationStatus(LocationAuthorizationStatus status) {
  std::weak_ptr<LocationSourceDelegate> delegate;
  {
    const std::lock_guard lock(mutex_);
    if (status_ == status) return;
    status_ = status;
    delegate = delegate_;
  }
  mainExecutor()->post([delegate = std::move(delegate)] {
    if (const auto receiver = delegate.lock()) receiver->didChangeAuthorization();
  });
}

void ScriptedLocationSource::setAnswer(Answer answer) {
  if (const auto* fixes = std::get_if<std::vector<Location>>(&answer); fixes && fixes->empty()) {
    throw std::invalid_argument("ScriptedLocationSource::setAnswer: no fixes");
  }
  const std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

}  // namespace platform
