#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/LocationManager.h"
#include "VirtualQueues.h"
#include "platform/devices/ScriptedLocationSource.h"

namespace vantelle {
namespace {

using platform::Location;
using platform::LocationAuthorizationStatus;
using platform::LocationSourceInformation;

constexpr LocationSourceInformation kDevice{false, false};
constexpr LocationSourceInformation kSimulated{true, false};

// 2024-05-01 10:00:00 UTC, the zone the virtual main queue formats local dates in.
const platform::WallTime kNoon = platform::WallTime{} + std::chrono::seconds{1714557600};

Location fix(double h, double v, std::optional<LocationSourceInformation> source = kDevice) {
  return Location{48.85, 2.35, h, v, kNoon, source};
}

class LocationManagerTest : public sdk2_test::VirtualQueuesTest {
 protected:
  std::shared_ptr<platform::ScriptedLocationSource> source = std::make_shared<platform::ScriptedLocationSource>();
  std::shared_ptr<LocationManager> manager = LocationManager::make(source);
  std::vector<std::optional<LocationInfo>> answers;  // one per getLocationHandle call; none on failure

  void SetUp() override {
    manager->getLocationHandle = [this](bool success, std::optional<LocationInfo> info) {
      EXPECT_EQ(success, info.has_value());
      answers.push_back(info);
    };
  }
};

TEST_F(LocationManagerTest, ProviderFollowsSourceAndAccuracy) {
  const struct {
    Location location;
    const char* provider;
  } cases[] = {
      {fix(50, 0), "GPS"},
      {fix(5, 3), "GPS"},
      {fix(50.5, 10), "Mix"},
      {fix(100, 10), "Mix"},
      {fix(100.5, 10), "Network"},
      {fix(5, -1), "Network"},
      {fix(5, 3, kSimulated), "Mock Location"},
      {fix(500, -1, kSimulated), "Mock Location"},
      {fix(5, 3, std::nullopt), "Unknown"},
  };
  for (const auto& c : cases) {
    const LocationInfo info = LocationManager::parseLocation(c.location);
    EXPECT_EQ(info.provider, c.provider) << c.location.horizontalAccuracy << " " << c.location.verticalAccuracy;
    EXPECT_EQ(info.accuracy, c.location.horizontalAccuracy);
  }
}

TEST_F(LocationManagerTest, ARequestReportsTheNewestFixWithItsOwnTime) {
  EXPECT_EQ(source->desiredAccuracy(), 100);
  source->setAuthorizationStatus(LocationAuthorizationStatus::authorizedWhenInUse);
  Location newest = fix(8, 4);
  newest.latitude = -12.5;
  newest.timestamp = kNoon + std::chrono::seconds{75};
  source->setAnswer(std::vector{fix(300, -1), fix(60, 2), newest});

  manager->requestLocation();
  EXPECT_TRUE(answers.empty()) << "answers arrive later, on the main queue";
  queues->advance(std::chrono::hours{1});  // the delivery's own time must not matter

  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (LocationInfo{-12.5, 2.35, 8, "2024-05-01 10:01:15", "GPS"}));
}

TEST_F(LocationManagerTest, RequestsFailWithoutPermissionOrFix) {
  manager->requestLocation();  // not determined
  source->setAuthorizationStatus(LocationAuthorizationStatus::denied);
  source->setAnswer(std::vector{fix(5, 5)});
  manager->requestLocation();
  source->setAuthorizationStatus(LocationAuthorizationStatus::authorizedAlways);
  source->setAnswer(platform::Error{"kCLErrorDomain", 0, "no fix"});
  manager->requestLocation();
  queues->drain();
  EXPECT_EQ(answers, (std::vector<std::optional<LocationInfo>>{std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(LocationManagerTest, AuthorisationChangesReachTheHandleOnceDecided) {
  std::vector<bool> decisions;
  manager->getAuthHandle = [&](bool authorized) { decisions.push_back(authorized); };
  for (auto status : {LocationAuthorizationStatus::authorizedWhenInUse, LocationAuthorizationStatus::notDetermined,
                      LocationAuthorizationStatus::restricted, LocationAuthorizationStatus::authorizedAlways,
                      LocationAuthorizationStatus::denied}) {
    source->setAuthorizationStatus(status);
    queues->drain();
  }
  EXPECT_EQ(decisions, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(manager->locationPermission(), LocationAuthorizationStatus::denied);
}

TEST_F(LocationManagerTest, AnswersForAManagerThatIsGoneAreDropped) {
  source->setAuthorizationStatus(LocationAuthorizationStatus::authorizedAlways);
  source->setAnswer(std::vector{fix(5, 5)});
  manager->requestLocation();
  manager.reset();
  EXPECT_NO_FATAL_FAILURE(queues->drain());
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace vantelle
