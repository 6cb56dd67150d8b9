#include "Tools/StitchCamera.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Utils/Constants.h"
#include "Utils/Console.h"
#include "Utils/ImageExtensions.h"
#include "Utils/Log.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/media/PixelConversion.h"

namespace vantelle {
namespace {

const cv::Size kEngineSize(360, 640);

}  // namespace

cv::Rect2d previewAreaFor(cv::Size2d screen, double limitRatio) {
  if (limitRatio > screen.height / screen.width) return {0, 0, screen.height / limitRatio, screen.height};
  return {0, 0, screen.width, screen.width * limitRatio};
}

std::shared_ptr<StitchCamera> StitchCamera::make() { return std::shared_ptr<StitchCamera>(new StitchCamera); }

StitchCamera::StitchCamera()
    : camera_(defaultBackCamera()), outputQueue_(platform::makeSerialQueue("com.quennet.videosamplequeue")) {}

StitchCamera::~StitchCamera() {
  if (videoOutput_) videoOutput_->setSampleBufferDelegate({}, nullptr);
  // Stopping blocks until the camera has stopped: never on the main thread.
  platform::globalQueue(platform::QualityOfService::background)->post([session = captureSession_] { session->stopRunning(); });
}

void StitchCamera::start(const VideoSpec& spec, bool isMix, double limitRatio) {
  Log::log(isMix ? "混合模式" : "截帧模式", "camera.init", LogType::info);
  isMix_ = isMix;
  if (!setupInput(spec) || !setupOutput() || (isMix && !setupPhotoOutput())) return;
  previewArea_ = previewAreaFor({Constants::mainWidth(), Constants::mainHeight()}, limitRatio);
  previewLayer_ = platform::CapturePreviewLayer::make();
  previewLayer_->setFrame(*previewArea_);
  previewLayer_->setVideoGravity(platform::VideoGravity::resizeAspectFill);
  previewLayer_->setSession(captureSession_);
  previewLayer_->attachToSuperlayer();
  platform::globalQueue(platform::QualityOfService::background)->post([session = captureSession_] {
    session->startRunning();
  });
  changeExposure(0);
}

bool StitchCamera::setupInput(const VideoSpec& spec) {
  const auto discovery = platform::captureDeviceDiscovery();
  const auto systemDefault = discovery->defaultVideoDevice();
  if (!systemDefault || !camera_) return false;
  auto input = platform::CaptureDeviceInput::make(camera_);
  const auto* made = std::get_if<std::shared_ptr<platform::CaptureDeviceInput>>(&input);
  if (!made || !captureSession_->canAddInput(**made)) return false;
  captureSession_->addInput(*made);
  if (systemDefault->supportsSessionPreset(platform::SessionPreset::hd4K3840x2160)) {
    captureSession_->setSessionPreset(platform::SessionPreset::hd4K3840x2160);
  } else if (systemDefault->supportsSessionPreset(platform::SessionPreset::hd1920x1080)) {
    captureSession_->setSessionPreset(platform::SessionPreset::hd1920x1080);
  }
  updateFormatWithPreferredVideoSpec(*camera_, spec);
  return true;
}

bool StitchCamera::setupOutput() {
  videoOutput_ = std::make_shared<platform::VideoDataOutput>();
  videoOutput_->setPixelFormat(platform::PixelFormat::bgra);
  videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
  videoOutput_->setSampleBufferDelegate(weak_from_this(), outputQueue_);
  if (!captureSession_->canAddOutput(*videoOutput_)) return false;
  captureSession_->addOutput(videoOutput_);
  videoOutput_->setVideoOrientation(platform::VideoOrientation::portrait);
  return true;
}

bool StitchCamera::setupPhotoOutput() {
  photoDataOutput_ = std::make_shared<platform::PhotoOutput>();
  photoDataOutput_->highResolutionCaptureEnabled = true;
  photoDataOutput_->maxPhotoQualityPrioritization = 3;
  if (!captureSession_->canAddOutput(*photoDataOutput_)) {
    Log::log("", "AddOutput failed", LogType::error);
    return false;
  }
  captureSession_->addOutput(photoDataOutput_);
  return true;
}

void StitchCamera::takePhoto() {
  if (!isMix_) {
    inTake_ = true;
    return;
  }
  if (photoDataOutput_) photoDataOutput_->capturePhoto({true, true, 1}, weak_from_this());
}

void StitchCamera::changeExposure(float bias) {
  if (camera_) vantelle::changeExposure(*camera_, bias);
}

void StitchCamera::captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer& sampleBuffer,
                                 const platform::CaptureConnection&) {
  if (++fpsSpace_ <= 4) return;
  fpsSpace_ = 0;
  if (sampleBuffer.pixelFormat != platform::PixelFormat::bgra || !deliver(platform::bgraImage(sampleBuffer), sampleBuffer.storage, false)) {
    Log::log("截帧模式,图片处理失败", "camera.didfetch", LogType::error);
  }
}

void StitchCamera::didFinishProcessingPhoto(platform::PhotoOutput&, const std::optional<platform::CapturePhoto>& photo,
                                            const std::optional<platform::Error>& error) {
  if (error || !photo) {
    printLine("Error capturing photo: " + (error ? error->localizedDescription : std::string("nil")));
    return;
  }
  const auto& buffer = photo->pixelBuffer;
  if (buffer.pixelFormat != platform::PixelFormat::bgra || !deliver(platform::bgraImage(buffer), buffer.storage, true)) {
    Log::log("混合模式,图片处理失败", "camera.didfetch", LogType::error);
  }
}

bool StitchCamera::deliver(const cv::Mat& frame, std::shared_ptr<const void> keepAlive, bool isPhoto) {
  if (!previewArea_ || frame.empty()) return false;
  const auto region = cropRegion(frame.size(), *previewArea_, previewArea_->size());
  if (!region) return false;
  // A view into the frame: the crop is copied only for a shot.
  const cv::Mat crop = frame(*region);
  cv::Mat buffer = resized(crop, kEngineSize);  // B, G, R, A in dense rows, as the engine reads them
  if (buffer.empty()) return false;
  cv::Mat scaledImage;
  cv::cvtColor(buffer, scaledImage, cv::COLOR_BGRA2BGR);
  platform::mainExecutor()->post([self = shared_from_this(), buffer, scaledImage, crop, keepAlive, isPhoto] {
    const bool withArtwork = isPhoto || self->inTake_;
    if (auto delegate = self->delegate()) {
      cv::Mat artwork;
      if (withArtwork) cv::cvtColor(crop, artwork, cv::COLOR_BGRA2BGR);
      delegate->didFetchDataOutputSampleBuffer(buffer, scaledImage, artwork);
    }
    if (!isPhoto) self->inTake_ = false;
  });
  return true;
}

}  // namespace vantelle
