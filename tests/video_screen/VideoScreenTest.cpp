/*
 * Sets up a video screen model on a fake camera and engine and records what it tells its host, its
 * display and the log. A test calls open(), then feeds camera frames; each frame is settled before
 * the next, so results can be read as soon as a helper returns. The recorders register closures
 * that point back at themselves, so they must outlive the model or unregister first.
 */
#include "video_screen/VideoScreenTest.h"

#include "Utils/LogReporter.h"

namespace vantelle::test {

VideoScreenCallbacks HostRecord::callbacks() {
  VideoScreenCallbacks callbacks;
  // The only closure that locks and notes its thread, as it is called from the sample queue.
  callbacks.takeSinglePhotoCallback = [this](bool keep, const std::string& path, int index, const std::string& pairJson,
                                             const std::string& id, float value) {
    const std::lock_guard lock(mutex);
    photos.push_back({keep, path, index, pairJson, id, value, std::this_thread::get_id()});
  };
  callbacks.endTakePhotoCallback = [this](const std::vector<std::string>& paths, const std::string& panorama,
                                          const std::string& info) { ends.push_back({paths, panorama, info}); };
  callbacks.cancelTakePhotoCallback = [this](const std::vector<std::string>& paths) { cancels.push_back(paths); };
  callbacks.changeTakeModeCallBack = [this](bool change) { modeChanges.push_back(change); };
  return callbacks;
}

// The shared reporter is given a single handler, so two records alive together would displace each
// other.
ReportRecord::ReportRecord() {
  LogReporter::shared().setOnTaggedLog([this](const std::string& tag, const std::string& message) {
    const std::lock_guard lock(mutex_);
    reports_.emplace_back(tag, message);
  });
}

ReportRecord::~ReportRecord() { LogReporter::shared().setOnTaggedLog({}); }

std::vector<std::pair<std::string, std::string>> ReportRecord::reports() const {
  const std::lock_guard lock(mutex_);
  return reports_;
}

VideoScreenTest::VideoScreenTest() = default;

// Work still queued may refer to the engine, host or display, so it is run here while they exist.
// `model` is null in a test that never called open().
VideoScreenTest::~VideoScreenTest() {
  if (model) model->setDisplay(nullptr);
  model.reset();
  settle();
}

void VideoScreenTest::SetUp() { installCameras({camera}); }

std::shared_ptr<platform::FakeCaptureDevice> hdCamera(std::string uniqueID) {
  platform::CaptureDeviceDescription description;
  description.uniqueID = std::move(uniqueID);
  description.formats = {{{1280, 720}, {{1, 30}}}, {{1920, 1080}, {{1, 30}}}};
  description.presets = {platform::SessionPreset::hd1280x720};
  return std::make_shared<platform::FakeCaptureDevice>(std::move(description));
}

// Calling it again replaces the model, but the records and the engine's counts go on.
void VideoScreenTest::open(VideoScreenSettings settings) {
  model = VideoScreenModel::make(engine);
  model->settings = settings;
  model->setCallbacks(host.callbacks());
  model->setDisplay(&display);
  model->viewDidLoad();
  model->startMagnetometerUpdates();
  model->checkCameraPermissions();
  settle();
}

void VideoScreenTest::deliverFrames(int count) {
  for (int i = 0; i < count; ++i) {
    // The time runs on across calls, a thirtieth of a second per frame: three frames get 0/30 to
    // 2/30 and the next call starts at 3/30.
    camera->deliverFrame(nextFrameTime);
    ++nextFrameTime.value;
    settle();
  }
}

// Each call starts a task, so two calls do not add up. One frame in three is tracked: two photos
// take two statuses and six frames.
void VideoScreenTest::takePhotos(int count) {
  model->didStartTakePhoto();
  for (int i = 0; i < count; ++i) {
    engine->queueStatuses({trackedStatus(0, true, 1)});
    deliverFrames(3);
  }
}

std::vector<std::string> VideoScreenTest::photoPaths() const {
  std::vector<std::string> paths;
  for (const VideoShot& shot : model->pipeline()->shots()) paths.push_back(shot.path);
  return paths;
}

}  // namespace vantelle::test
