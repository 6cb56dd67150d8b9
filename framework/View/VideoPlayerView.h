#pragma once

#include <QRectF>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

namespace vantelle {

// Paints the newest frame of its video sink on black, fitted into its bounds by aspect and turned
// upright by the video's display rotation. Qt's FFmpeg backend hands the frames over as stored,
// without the rotation of the file's display matrix, and a video widget cannot be grabbed into
// screenshots: hence a widget of our own.
class VideoPlayerView final : public QWidget {
 public:
  explicit VideoPlayerView(QWidget* parent = nullptr);

  // The sink a player renders into.
  QVideoSink* videoSink() const { return sink_; }

  // The display rotation in degrees counter-clockwise (-90 shows the frames turned a quarter
  // clockwise); rounded to quarter turns.
  void setDisplayRotation(double degrees);

  // Where the current frame is painted; empty before the first frame.
  QRectF videoRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The frame's size once turned.
  QSizeF shownSize() const;

  QVideoSink* sink_;
  QVideoFrame frame_;          // the newest one
  int clockwiseQuarters_ = 0;  // 0 to 3
};

}  // namespace vantelle
