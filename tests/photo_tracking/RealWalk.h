#pragma once

// Real still pictures of a shelf walked as the photo screen would see them: each still, and between
// two stills the views a user passes on the way, rendered from the two stills along an independent
// fit of them (SIFT, ratio test and RANSAC on the full-size stills). The sets live beside the
// repository (see its README.txt); without them there is nothing to walk.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace photo_tracking_test {

namespace fs = std::filesystem;

// One set of stills, in the order a user takes them.
struct RealSet {
  std::string name;
  std::vector<fs::path> stills;
};

// The real sets: each REFILLS robot run, the bookshelf, and each facade pair; empty when `root` does
// not exist.
inline std::vector<RealSet> realSets(const fs::path& root) {
  std::vector<RealSet> sets;
  if (!fs::exists(root)) return sets;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    const std::string name = folder.filename().string();
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    if (name.starts_with("shelf_refills")) {
      RealSet set{name, {}};
      for (const fs::path& f : files) {
        if (f.string().ends_with("_rgb.png")) set.stills.push_back(f);
      }
      sets.push_back(set);
    } else if (name == "bookshelf_books3") {
      sets.push_back({name, {folder / "books_1.png", folder / "books_2.png", folder / "books_3.png"}});
    } else if (name == "facades_spw_parallax_pairs") {
      for (const fs::path& f : files) {
        const std::string file = f.filename().string();
        if (!file.ends_with("_l.jpg")) continue;
        const std::string pair = file.substr(0, file.size() - 6);
        sets.push_back({name + "/" + pair, {f, folder / (pair + "_r.jpg")}});
      }
    }
  }
  return sets;
}

// A picture as the phone's portrait camera holds it: landscape pictures turned upright.
inline cv::Mat upright(cv::Mat picture) {
  if (picture.cols > picture.rows) cv::rotate(picture, picture, cv::ROTATE_90_CLOCKWISE);
  return picture;
}

// `b_from_a` fitted independently of the engine: SIFT on the full-size pictures, ratio test 0.75,
// RANSAC within 3 pixels. Empty when no fit exists.
inline cv::Mat referenceFit(const cv::Mat& a, const cv::Mat& b) {
  const cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  sift->detectAndCompute(a, cv::noArray(), ka, da);
  sift->detectAndCompute(b, cv::noArray(), kb, db);
  if (da.empty() || db.empty()) return cv::Mat();
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_L2).knnMatch(da, db, knn, 2);
  std::vector<cv::Point2f> pa, pb;
  for (const auto& m : knn) {
    if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
      pa.push_back(ka[static_cast<size_t>(m[0].queryIdx)].pt);
      pb.push_back(kb[static_cast<size_t>(m[0].trainIdx)].pt);
    }
  }
  if (pa.size() < 8) return cv::Mat();
  cv::Mat b_from_a = cv::findHomography(pa, pb, cv::RANSAC, 3.0, cv::noArray(), 5000, 0.999);
  if (!b_from_a.empty()) b_from_a.convertTo(b_from_a, CV_64F);
  return b_from_a;
}

// Working pixels (the picture scaled to `width`) from picture pixels, pixel centres lined up.
inline cv::Matx33d scaled(double f) { return {f, 0, 0.5 * f - 0.5, 0, f, 0.5 * f - 0.5, 0, 0, 1}; }

// A set walked at the working width: the frames in order, which of them are the stills, and the
// independent fit between consecutive stills.
struct WalkedSet {
  std::vector<cv::Mat> bgra;        // every frame, 8-bit B, G, R, A, `width` wide
  std::vector<int> still_frames;    // position in `bgra` of each still
  std::vector<cv::Matx33d> previous_from_next;  // still k from still k + 1, working pixels; one per pair
  std::vector<std::string> unfitted;             // pairs the reference could not fit
};

// `between` views per pair, each at an equal step of the way from one still to the next: the
// still the view is nearer to warped into place, the other filling what it does not show (a seam
// where the depth of the shelf parts the two).
inline WalkedSet walk(const RealSet& set, int between, int width = 360) {
  WalkedSet walked;
  std::vector<cv::Mat> stills;
  for (const fs::path& p : set.stills) stills.push_back(upright(cv::imread(p.string(), cv::IMREAD_COLOR)));
  const cv::Size full = stills.front().size();
  const double f = static_cast<double>(width) / full.width;
  const cv::Size working(width, static_cast<int>(std::lround(full.height * f)));
  const cv::Matx33d working_from_full = scaled(f);
  const auto toWorking = [&](const cv::Mat& full_view) {
    cv::Mat small, bgra;
    cv::resize(full_view, small, working, 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
  };
  const auto warped = [&](const cv::Mat& picture, const cv::Matx33d& view_from_picture, cv::Mat& mask) {
    cv::Mat out;
    cv::warpPerspective(picture, out, cv::Mat(view_from_picture), full, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpPerspective(cv::Mat(picture.size(), CV_8U, cv::Scalar(255)), mask, cv::Mat(view_from_picture), full,
                        cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    cv::erode(mask, mask, cv::Mat());
    return out;
  };

  walked.still_frames.push_back(0);
  walked.bgra.push_back(toWorking(stills.front()));
  for (size_t k = 0; k + 1 < stills.size(); ++k) {
    const cv::Mat fit = referenceFit(stills[k], stills[k + 1]);  // next_from_previous, full pixels
    if (fit.empty() || stills[k + 1].size() != full) {
      walked.unfitted.push_back(set.stills[k + 1].filename().string());
      walked.previous_from_next.push_back(cv::Matx33d::eye());
    } else {
      const cv::Matx33d next_from_previous(fit);
      const cv::Matx33d previous_from_next = next_from_previous.inv();
      walked.previous_from_next.push_back(working_from_full * previous_from_next * working_from_full.inv());
      for (int i = 1; i <= between; ++i) {
        const double t = static_cast<double>(i) / (between + 1);
        // Along the way from the identity to the fit; near-shifts interpolate well element by element.
        cv::Matx33d view_from_previous = (1 - t) * cv::Matx33d::eye() + t * next_from_previous * (1 / next_from_previous(2, 2));
        view_from_previous *= 1 / view_from_previous(2, 2);
        const cv::Matx33d view_from_next = view_from_previous * previous_from_next;
        cv::Mat mask_previous, mask_next;
        const cv::Mat from_previous = warped(stills[k], view_from_previous, mask_previous);
        const cv::Mat from_next = warped(stills[k + 1], view_from_next, mask_next);
        cv::Mat view;
        if (t < 0.5) {
          view = from_previous;
          from_next.copyTo(view, ~mask_previous & mask_next);
        } else {
          view = from_next;
          from_previous.copyTo(view, ~mask_next & mask_previous);
        }
        walked.bgra.push_back(toWorking(view));
      }
    }
    walked.still_frames.push_back(static_cast<int>(walked.bgra.size()));
    walked.bgra.push_back(toWorking(stills[k + 1]));
  }
  return walked;
}

}  // namespace photo_tracking_test
