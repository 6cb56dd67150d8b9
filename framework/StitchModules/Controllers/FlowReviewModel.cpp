#include "StitchModules/Controllers/FlowReviewModel.h"

#include <utility>

#include "Utils/Console.h"
#include "Utils/FileHelper.h"
#include "Utils/JsonReader.h"
#include "Utils/LogReporter.h"
#include "Utils/NotificationNames.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

struct Progress {
  std::int64_t current = 0;
  std::int64_t total = 0;
};

// "current" and "total" of a progress notification; none unless both are JSON integers.
std::optional<Progress> progressOf(const nlohmann::json& userInfo) {
  if (!userInfo.is_object() || !userInfo.contains("current") || !userInfo.contains("total")) return std::nullopt;
  Progress progress;
  try {
    readJson(userInfo["current"], "current", progress.current);
    readJson(userInfo["total"], "total", progress.total);
  } catch (const JsonReadError&) {
    return std::nullopt;
  }
  return progress;
}

// The console line of one background deletion.
std::string countsLine(const char* what, std::size_t removed, std::size_t failed) {
  return what + integerText(static_cast<std::int64_t>(removed)) + "/failure:" +
         integerText(static_cast<std::int64_t>(failed));
}

}  // namespace

std::shared_ptr<FlowReviewModel> FlowReviewModel::make(FlowReviewDisplay& display) {
  return std::shared_ptr<FlowReviewModel>(new FlowReviewModel(display));
}

FlowReviewModel::~FlowReviewModel() { platform::NotificationCenter::shared().removeObserver(progressObserver_); }

void FlowReviewModel::startObservingProgress() {
  if (progressObserver_) return;
  // The observation ends in the destructor, before the model goes.
  progressObserver_ = platform::NotificationCenter::shared().addObserver(
      NotificationNames::imageProcessProgress, nullptr,
      [this](const platform::Notification& notification) { handleProgressUpdate(notification); });
}

void FlowReviewModel::selectTab(int index) {
  if (enableUploadVideo) {
    display_.showTab(index);
  } else {
    display_.refuseVideoTab();
  }
}

void FlowReviewModel::submitTapped() {
  LogReporter::shared().onTaggedLog("SDK_UI", "FlowStitch finished");
  platform::mainExecutor()->post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->checkSubmit();
  });
  FileHelper::removeFiles(capture.compressedImages, [](std::size_t, std::size_t) {});
}

void FlowReviewModel::checkSubmit() {
  if (finished_) return;
  if (processCurrent_ == processTotal_) {
    finish();
    return;
  }
  waiting_ = true;
  display_.showProgress(processCurrent_.value_or(0), processTotal_.value_or(0));
}

void FlowReviewModel::finish() {
  finished_ = true;
  if (waiting_) {
    waiting_ = false;
    display_.hideProgress();
  }
  platform::NotificationCenter::shared().post({NotificationNames::flowStitchSubmit, nullptr, nullptr});
  display_.dismissStack();
}

void FlowReviewModel::handleProgressUpdate(const platform::Notification& notification) {
  const std::optional<Progress> progress = progressOf(notification.userInfo);
  if (!progress) return;
  processTotal_ = progress->total;
  processCurrent_ = progress->current;
  platform::mainExecutor()->post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (self && self->waiting_) self->checkSubmit();
  });
}

void FlowReviewModel::redo() {
  deleteImageFileAndVideoFile();
  if (reshootCallBack) reshootCallBack();
  LogReporter::shared().onTaggedLog("SDK_UI", "FlowStitch redo");
  display_.dismissContainer();
}

void FlowReviewModel::quit() {
  deleteImageFileAndVideoFile();
  if (reshootCallBack) reshootCallBack();
  if (quitCallBack) quitCallBack();
  LogReporter::shared().onTaggedLog("SDK_UI", "FlowStitch quit");
  display_.dismissStack();
}

void FlowReviewModel::deleteImageFileAndVideoFile() const {
  FileHelper::removeFiles(capture.compressedImages, [](std::size_t removed, std::size_t failed) {
    printLine(countsLine("delete thumbnail success:", removed, failed));
  });
  FileHelper::removeFiles(capture.takeImages, [](std::size_t removed, std::size_t failed) {
    printLine(countsLine("delete single image success:", removed, failed));
  });
  FileHelper::removeFile(capture.videoURL ? capture.videoURL->string() : std::string(), [](bool removed) {
    printLine(std::string("delete flow video success:") + (removed ? "true" : "false"));
  });
}

}  // namespace vantelle
