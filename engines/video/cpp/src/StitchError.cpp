#include "StitchError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "Stitcher.h"

namespace Retail {
namespace {

struct ErrorText {
  int code;                 // StitchError code
  std::string_view english; // text in English
  std::string_view chinese; // text in the second language
};

// Sorted by code. 303 has no text of its own and answers with the unknown-code form.
constexpr std::array kErrorTexts{
    ErrorText{OK, "OK", "正常"},
    ErrorText{LARGE_ANGLE, "Large angle alert!", "拍摄角度过大"},
    ErrorText{FEW_KEYPOINTS, "Move backward to your last photo position", "跟踪失败（特征点不足）"},
    ErrorText{MATCH_FAILED, "Move backward to your last photo position", "跟踪失败（匹配失败）"},
    ErrorText{OFF_PATH, "Please follow the line", "请沿着当前路线行走"},
    ErrorText{TOO_FAR, "Too far to shoot", "拍摄距离太远"},
    ErrorText{TOO_CLOSE, "Too close to shoot", "拍摄距离太近"},
    ErrorText{MOVED, "Please don't move", "请勿移动"},
    ErrorText{TURN_RIGHT, "Turn to the right", "请向右转"},
    ErrorText{TURN_LEFT, "Turn to the left", "请向左转"},
    ErrorText{TURN_TOP, "Turn to the top", "请向上转"},
    ErrorText{TURN_BOTTOM, "Turn to the bottom", "请向下转"},
    ErrorText{TURN_CLOCKWISE, "Turn clockwise", "顺时针转"},
    ErrorText{TURN_COUNTER_CLOCKWISE, "Turn counter-clockwise", "逆时针转"},
    ErrorText{EXCEED_MAX_IMAGES, "Exceed max number photos", "超出最大图片数量"},
    ErrorText{LOW_QUALITY, "Low stitching quality",
              "最新一张图片的拼接质量较差（可能是拍摄角度过大或排面空缺），请检查是否拼接有误"},
    ErrorText{TRACKING_LOST, "Return to the last shooting location for tracking",
              "请返回最后一个拍摄位置重新跟踪"},
    ErrorText{CANNOT_DELETE_FIRST, "Cannot delete the first image", "无法删除第一张图片"},
    ErrorText{INVALID_TASK, "Invalid task", "无效的任务目录"},
    ErrorText{SAVE_FAILED, "Failed to save image", "保存图片失败"},
    ErrorText{INVALID_PANO_SIZE, "Invalid. Please take a screenshot to provide feedback",
              "无效的拼图尺寸，请截图反馈"},
    ErrorText{INVALID_PREVIEW_ASPECT, "Invalid preview aspect ratio", "无效的预览宽高比"},
    ErrorText{INVALID_MODEL, "Invalid model", "无效的模型文件"},
    ErrorText{INVALID_CONFIG, "Invalid configuration", "无效的模型配置文件"},
    ErrorText{OUT_OF_MEMORY, "Out of memory", "内存不足"},
    ErrorText{MODEL_NOT_LOADED, "Failure. Please restart the app", "模型未初始化"},
    ErrorText{INFERENCE_FAILED, "Failed to infer", "模型推理失败"},
    ErrorText{NOT_INITIALIZED, "Start task before initializing SDK", "SDK未初始化"},
    ErrorText{LOGGER_FAILED, "Failure. Please restart the app", "日志初始化失败"},
    ErrorText{NO_GYROSCOPE, "No gyroscope found", "没有陀螺仪"},
    ErrorText{NO_SENSOR, "No sensor found", "没有传感器"},
};

static_assert(std::is_sorted(kErrorTexts.begin(), kErrorTexts.end(),
                             [](const ErrorText& a, const ErrorText& b) { return a.code < b.code; }));

}  // namespace

std::string Stitcher::errorMessage(int code, bool secondLanguage) {
  const auto* found = std::lower_bound(kErrorTexts.begin(), kErrorTexts.end(), code,
                                       [](const ErrorText& entry, int c) { return entry.code < c; });
  if (found != kErrorTexts.end() && found->code == code) {
    return std::string(secondLanguage ? found->chinese : found->english);
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
  const std::string_view number(digits, end - digits);
  std::string text(secondLanguage ? "未知错误（" : "Unknown Error (");
  text += number;
  text += secondLanguage ? "）" : ")";
  return text;
}

}  // namespace Retail
