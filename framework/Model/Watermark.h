#pragma once

// Types a host can describe a watermark with: labelled values and how they are separated. Nothing in the
// framework creates or reads them; the watermark functions of the image utilities take texts and
// dictionaries whose keys ("label", "value", "item", "items") are the field names below.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantelle {

// One labelled value; both fixed at construction.
class WatermarkValue {
 public:
  // A value with an optional label.
  WatermarkValue(std::optional<std::string> label, std::string value)
      : label_(std::move(label)), value_(std::move(value)) {}

  const std::optional<std::string>& label() const { return label_; }  // e.g. "Store"; absent: value alone
  const std::string& value() const { return value_; }                 // e.g. "Hillside Market"

 private:
  std::optional<std::string> label_;
  std::string value_;
};

// The values one watermark may print, each absent or present.
struct WatermarkItem {
  std::optional<WatermarkValue> taskName;     // the task
  std::optional<WatermarkValue> storeName;    // the store
  std::optional<WatermarkValue> storeCode;    // the store's code
  std::optional<WatermarkValue> salesRepo;    // the sales representative
  std::optional<WatermarkValue> captureTime;  // when the photo was taken
  std::optional<WatermarkValue> address;      // where
};

// How a watermark's texts are joined.
struct WatermarkSeparator {
  // How entries follow each other. (`auto` in the host interface, which C++ reserves.)
  enum class Items { auto_, newLine };

  std::string item = ":";        // the text between a label and its value
  Items items = Items::newLine;  // how entries follow each other
};

// A whole watermark description.
struct WatermarkModel {
  std::vector<WatermarkItem> data;  // the items, in order
  WatermarkSeparator separator;     // ":" and newLine unless set
};

}  // namespace vantelle
