/*
 * Builds small ONNX networks in memory and returns each as serialized bytes in a string. Each
 * function declares the inputs, adds nodes and weights by tensor name, declares the outputs and
 * takes the bytes last. The detector and keypoint models answer fixed values for any image, as
 * does one of the two matcher models; the other computes its matches from the descriptors. Both
 * matcher models share their input declarations and the helper that ties stored values to the
 * inputs. Nothing is kept between calls.
 */
#include "flow_models.h"

#include "nn/testing/model_builder.h"

namespace flowtest {

using nn::testing::ModelBuilder;

// `values` needs channels * boxes entries: with 3 boxes, channel 1 of box 2 is entry 1 * 3 + 2 =
// 5.
std::string unitDetectorModel(int channels, int boxes, const std::vector<float>& values) {
  ModelBuilder builder;
  builder.input("images", {1, 3, 320, 320})
      .constantOutput("images", "output0", {1, channels, boxes}, values)
      .output("output0", {1, channels, boxes});
  return builder.bytes();
}

std::string xfeatureModel(const std::vector<float>& keypoints, const std::vector<float>& descriptors, int dim,
                          const std::vector<float>& scores, int width, int height) {
  // Each output takes its count from its own vector, so a model can be built whose counts
  // disagree. Division drops a remainder: 5 keypoint values give 2 points, a shape that no longer
  // fits them. `dim` must not be 0.
  const std::int64_t n_points = static_cast<std::int64_t>(keypoints.size() / 2);
  const std::int64_t n_descriptors = static_cast<std::int64_t>(descriptors.size()) / dim;
  const std::int64_t n_scores = static_cast<std::int64_t>(scores.size());
  ModelBuilder builder;
  builder.input("images", {1, 3, height, width})
      .constantOutput("images", "keypoints", {n_points, 2}, keypoints)
      .constantOutput("images", "descriptors", {n_descriptors, dim}, descriptors)
      .constantOutput("images", "scores", {n_scores}, scores)
      .output("keypoints", {n_points, 2})
      .output("descriptors", {n_descriptors, dim})
      .output("scores", {n_scores});
  return builder.bytes();
}

namespace {

ModelBuilder lightglueInputs(int capacity) {
  ModelBuilder builder;
  builder.input("kpts0", {1, capacity, 2})
      .input("kpts1", {1, capacity, 2})
      .input("desc0", {1, capacity, 64})
      .input("desc1", {1, capacity, 64});
  return builder;
}

// Adds `name` = [1, values.size()] holding `values`, computed from the flattened `inputs` (each
// [1, capacity, width]) through zero weights: OpenCV refuses inputs that feed nothing and folds
// graphs that read no input.
void valuesFrom(ModelBuilder& builder, const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                std::int64_t capacity, const std::string& name, const std::vector<float>& values) {
  std::vector<std::string> flat;
  std::int64_t width = 0;
  for (const auto& [input, channels] : inputs) {
    // The prefix keeps tensor names apart when one graph calls this twice with the same inputs, as
    // "pairs_kpts0" and "strengths_kpts0".
    flat.push_back(name + "_" + input);
    builder.node("Flatten", {input}, {flat.back()}, {{"axis", std::int64_t{1}}});
    // The width must match the concatenated row: at capacity 4, two inputs of 2 channels give 8 +
    // 8 = 16.
    width += capacity * channels;
  }
  const std::int64_t n = static_cast<std::int64_t>(values.size());
  // Gemm multiplies the [1, width] row by the transposed [n, width] zeros, giving [1, n] zeros,
  // then adds the values as its bias.
  builder.node("Concat", flat, {name + "_inputs"}, {{"axis", std::int64_t{1}}})
      .weights(name + "_zero", {n, width}, std::vector<float>(static_cast<size_t>(width * n), 0.0f))
      .weights(name + "_values", {n}, values)
      .node("Gemm", {name + "_inputs", name + "_zero", name + "_values"}, {name}, {{"transB", std::int64_t{1}}});
}

std::vector<float> identity(int n) {
  std::vector<float> values(static_cast<size_t>(n) * n, 0.0f);
  // Row-major diagonal; the index is widened before multiplying, so a large `n` does not overflow
  // int.
  for (int i = 0; i < n; ++i) values[static_cast<size_t>(i) * n + i] = 1.0f;
  return values;
}

}  // namespace

std::string lightglueModel(int capacity) {
  ModelBuilder builder = lightglueInputs(capacity);
  // The keypoints play no part in matching; they enter as zeros added to the best scores, leaving
  // those unchanged.
  valuesFrom(builder, {{"kpts0", 2}, {"kpts1", 2}}, capacity, "zeros", std::vector<float>(capacity, 0.0f));
  // Column 0 of the matches is the row's own number, found from desc0. Adding the identity lifts a
  // unit row's own product to 2 against less than 2 elsewhere, and a zero row's to 1 against 0, so
  // ArgMax lands on the diagonal. A zero row still yields a match, with score 0.
  builder.node("Transpose", {"desc1"}, {"desc1_t"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
      .node("Transpose", {"desc0"}, {"desc0_t"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
      .node("MatMul", {"desc0", "desc1_t"}, {"similarity"})
      .node("MatMul", {"desc0", "desc0_t"}, {"self_similarity"})
      .weights("identity", {1, capacity, capacity}, identity(capacity))
      .node("Add", {"self_similarity", "identity"}, {"self_marked"})
      .node("ArgMax", {"self_marked"}, {"index0"}, {{"axis", std::int64_t{2}}, {"keepdims", std::int64_t{1}}})
      .node("ArgMax", {"similarity"}, {"index1"}, {{"axis", std::int64_t{2}}, {"keepdims", std::int64_t{1}}})
      .node("Concat", {"index0", "index1"}, {"pairs"}, {{"axis", std::int64_t{2}}})
      .integers("pairs_shape", {capacity, 2})
      .node("Reshape", {"pairs", "pairs_shape"}, {"matches"})
      .node("ReduceMax", {"similarity"}, {"best"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{0}}})
      .node("Add", {"best", "zeros"}, {"best_scores"})
      .integers("scores_shape", {capacity})
      .node("Reshape", {"best_scores", "scores_shape"}, {"scores"})
      .output("matches", {capacity, 2})
      .output("scores", {capacity});
  return builder.bytes();
}

std::string fixedLightglueModel(int capacity, const std::vector<float>& matches, const std::vector<float>& scores) {
  // The score count sets the rows of both outputs, independent of `capacity`; `matches` must hold
  // two values per score, so 3 scores need 6.
  const std::int64_t m = static_cast<std::int64_t>(scores.size());
  ModelBuilder builder = lightglueInputs(capacity);
  const std::vector<std::pair<std::string, std::int64_t>> inputs = {
      {"kpts0", 2}, {"kpts1", 2}, {"desc0", 64}, {"desc1", 64}};
  valuesFrom(builder, inputs, capacity, "pairs", matches);
  valuesFrom(builder, inputs, capacity, "strengths", scores);
  builder.integers("pairs_shape", {m, 2})
      .node("Reshape", {"pairs", "pairs_shape"}, {"matches"})
      .integers("scores_shape", {m})
      .node("Reshape", {"strengths", "scores_shape"}, {"scores"})
      .output("matches", {m, 2})
      .output("scores", {m});
  return builder.bytes();
}

}  // namespace flowtest
