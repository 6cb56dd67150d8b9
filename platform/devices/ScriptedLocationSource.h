#pragma once

#include <mutex>
#include <variant>

#include "platform/devices/LocationSource.h"

namespace platform {

// A location source for hosts without a location service and for tests: its status and its
// answer are set from outside. Each request is answered, on the main executor, with the answer
// set at the time of the request: the fixes when the status is an authorised one, else an error.
// Until something is set the status is not determined and requests fail.
class ScriptedLocationSource final : public LocationSource {
 public:
  // What a request gets: fixes (oldest first, not empty) or an error.
  using Answer = std::variant<std::vector<Location>, Error>;

  // The error domain of the failures this source makes up itself.
  static constexpr const char* kErrorDomain = "ScriptedLocationSource";

  LocationAuthorizationStatus authorizationStatus() const override;
  void setDelegate(std::weak_ptr<LocationSourceDelegate> delegate) override;
  void setDesiredAccuracy(double metres) override;
  void requestLocation() override;

  // Changes the status; when it differs, the delegate hears of it on the main executor.
  void setAuthorizationStatus(LocationAuthorizationStatus status);

  // The answer of later requests; an empty list of fixes is refused with std::invalid_argument.
  void setAnswer(Answer answer);

  // The accuracy last asked for, in metres (0 until asked).
  double desiredAccuracy() const;

 private:
  mutable std::mutex mutex_;                      // guards the members below
  LocationAuthorizationStatus status_ = LocationAuthorizationStatus::notDetermined;
  std::weak_ptr<LocationSourceDelegate> delegate_;
  std::optional<Answer> answer_;                  // none: requests fail
  double desiredAccuracy_ = 0;
};

}  // namespace platform
