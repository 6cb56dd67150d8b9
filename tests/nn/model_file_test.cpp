#include "nn/model_file.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include "nn/testing/model_builder.h"

namespace {

using nn::ModelFile;
using nn::testing::ModelBuilder;

std::span<const unsigned char> asBytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(ModelFile, ReadsDeclaredTensorsAndSkipsWeightsListedAsInputs) {
  ModelBuilder builder;
  builder.input("images", {1, 3, 8, -1})
      .input("w", {1, 3, 1, 1})  // an older exporter's habit: a weight also listed as input
      .weights("w", {1, 3, 1, 1}, {1, 1, 1})
      .node("Conv", {"images", "w"}, {"mask"})
      .output("mask", {1, 1, 8, -1});

  const nn::Result<ModelFile> file = ModelFile::parse(asBytes(builder.bytes()));

  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->inputs().size(), 1u);
  EXPECT_EQ(file->inputs()[0].name, "images");
  EXPECT_EQ(file->inputs()[0].shape, (std::vector<std::int64_t>{1, 3, 8, nn::kOpenDimension}));
  ASSERT_EQ(file->outputs().size(), 1u);
  EXPECT_EQ(file->outputs()[0].name, "mask");
  EXPECT_EQ(file->outputs()[0].shape, (std::vector<std::int64_t>{1, 1, 8, nn::kOpenDimension}));
}

TEST(ModelFile, RefusesWhatIsNoModel) {
  const std::string noGraph = [] {
    ModelBuilder builder;
    builder.input("x", {1}).output("x", {1});
    return builder.bytes();
  }();
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "ONNX model: no bytes"},
      {"garbage bytes here", "ONNX model: not a model file"},
      {noGraph, "ONNX model: no graph"},
  };
  for (const auto& c : cases) {
    const nn::Result<ModelFile> file = ModelFile::parse(asBytes(c.bytes));
    EXPECT_FALSE(file);
    EXPECT_EQ(file.error(), c.error);
  }
}

TEST(ModelFile, ReadsFromPathAndReportsMissingFile) {
  const std::string path = ::testing::TempDir() + "nn_model_file.onnx";
  ModelBuilder builder;
  builder.input("x", {1, 3, 4, 4}).node("Sigmoid", {"x"}, {"y"}).output("y", {1, 3, 4, 4}).save(path);

  const nn::Result<ModelFile> file = ModelFile::read(path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->bytes().size(), builder.bytes().size());

  const nn::Result<ModelFile> missing = ModelFile::read(path + ".missing");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ONNX model: cannot open " + path + ".missing");
}

// A model whose weight "w" is replaced by `weight`, and whose Constant node (when `constant` is
// given) holds that tensor.
std::string modelWith(const onnx::TensorProto& weight, const onnx::TensorProto* constant = nullptr) {
  ModelBuilder builder;
  builder.input("x", {1, 4}).weights("w", {1, 4}, {1, 2, 3, 4}).node("Add", {"x", "w"}, {"y"}).output("y", {1, 4});
  onnx::ModelProto model;
  EXPECT_TRUE(model.ParseFromString(builder.bytes()));
  *model.mutable_graph()->mutable_initializer(0) = weight;
  if (constant != nullptr) {
    onnx::NodeProto* node = model.mutable_graph()->add_node();
    node->set_op_type("Constant");
    node->add_output("c");
    onnx::AttributeProto* value = node->add_attribute();
    value->set_name("value");
    value->set_type(onnx::AttributeProto::TENSOR);
    *value->mutable_t() = *constant;
  }
  return model.SerializeAsString();
}

onnx::TensorProto tensor(onnx::TensorProto::DataType type, const std::vector<std::int64_t>& dims) {
  onnx::TensorProto t;
  t.set_name("w");
  t.set_data_type(type);
  for (const std::int64_t d : dims) t.add_dims(d);
  return t;
}

// OpenCV's importer reads as many values as a tensor declares, wherever the file holds fewer.
TEST(ModelFile, RefusesTensorsHoldingOtherThanTheyDeclare) {
  const auto floats = [](std::vector<std::int64_t> dims, int count) {
    onnx::TensorProto t = tensor(onnx::TensorProto::FLOAT, dims);
    for (int i = 0; i < count; ++i) t.add_float_data(1.0f);
    return t;
  };
  const auto raw = [](onnx::TensorProto::DataType type, std::vector<std::int64_t> dims, size_t bytes) {
    onnx::TensorProto t = tensor(type, dims);
    t.set_raw_data(std::string(bytes, '\1'));
    return t;
  };
  onnx::TensorProto external = tensor(onnx::TensorProto::FLOAT, {1, 4});
  external.set_data_location(onnx::TensorProto::EXTERNAL);
  const onnx::TensorProto kept = floats({1, 4}, 4);
  const onnx::TensorProto short_constant = floats({1000}, 3);
  const struct {
    const char* what;
    std::string model;
    bool accepted;
  } cases[] = {
      {"float values as declared", modelWith(kept), true},
      {"raw bytes as declared", modelWith(raw(onnx::TensorProto::FLOAT, {1, 4}, 16)), true},
      {"16-bit raw bytes as declared", modelWith(raw(onnx::TensorProto::FLOAT16, {1, 4}, 8)), true},
      {"fewer float values than declared", modelWith(floats({1, 1000000}, 4)), false},
      {"more float values than declared", modelWith(floats({1, 2}, 4)), false},
      {"fewer raw bytes than declared", modelWith(raw(onnx::TensorProto::FLOAT, {1, 4}, 15)), false},
      {"raw bytes of a smaller type", modelWith(raw(onnx::TensorProto::DOUBLE, {1, 4}, 16)), false},
      {"a negative dimension", modelWith(floats({-1, -4}, 4)), false},
      {"a dimension product beyond 64 bits", modelWith(floats({1LL << 40, 1LL << 40}, 4)), false},
      {"no values at all", modelWith(tensor(onnx::TensorProto::FLOAT, {1, 4})), false},
      {"values kept outside the file", modelWith(external), false},
      {"an unknown data type", modelWith(raw(static_cast<onnx::TensorProto::DataType>(99), {1, 4}, 16)), false},
      {"a constant node holding fewer values", modelWith(kept, &short_constant), false},
  };
  for (const auto& c : cases) {
    const nn::Result<ModelFile> file = ModelFile::parse(asBytes(c.model));
    EXPECT_EQ(static_cast<bool>(file), c.accepted) << c.what;
    if (!c.accepted && !file) {
      EXPECT_NE(file.error().find("holds other than its shape and type declare"), std::string::npos) << c.what;
    }
  }
}


// An If node whose branches produce "y" from `branchReads`, for the wiring of subgraphs.
std::string ifModel(const std::string& branchReads) {
  ModelBuilder builder;
  builder.input("x", {1, 4}).input("cond", {1}).node("Sigmoid", {"x"}, {"s"}).output("y", {1, 4});
  onnx::ModelProto model;
  EXPECT_TRUE(model.ParseFromString(builder.bytes()));
  onnx::NodeProto* node = model.mutable_graph()->add_node();
  node->set_op_type("If");
  node->add_input("cond");
  node->add_output("y");
  for (const char* branch : {"then_branch", "else_branch"}) {
    onnx::AttributeProto* attribute = node->add_attribute();
    attribute->set_name(branch);
    attribute->set_type(onnx::AttributeProto::GRAPH);
    onnx::GraphProto* graph = attribute->mutable_g();
    onnx::NodeProto* inner = graph->add_node();
    inner->set_op_type("Relu");
    inner->add_input(branchReads);
    inner->add_output(std::string(branch) + "_out");
    graph->add_output()->set_name(std::string(branch) + "_out");
  }
  return model.SerializeAsString();
}

// OpenCV's importer follows a name nothing produces into memory it does not own (a crash, not an
// exception), so the wiring is checked before a model gets there.
TEST(ModelFile, RefusesGraphsNotWiredAsOnnxRequires) {
  const auto model = [](auto&& build) {
    ModelBuilder builder;
    builder.input("x", {1, 3, 4, 4});
    build(builder);
    return builder.bytes();
  };
  const struct {
    const char* what;
    std::string model;
    std::string error;  // after "ONNX model: "; empty: accepted
  } cases[] = {
      {"a node reading a tensor nothing produces",
       model([](ModelBuilder& b) { b.node("ArgMax", {"nothing"}, {"y"}).output("y", {1, 4, 4}); }),
       "node 0 (ArgMax \"y\") reads \"nothing\", which no input, weight or earlier node provides"},
      {"a weight nothing holds", model([](ModelBuilder& b) { b.node("Conv", {"x", "w"}, {"y"}).output("y", {1, 1, 4, 4}); }),
       "node 0 (Conv \"y\") reads \"w\", which no input, weight or earlier node provides"},
      {"a renamed output with two consumers", model([](ModelBuilder& b) {
         b.node("Sigmoid", {"x"}, {"renamed"}).node("Add", {"t", "t"}, {"y"}).output("y", {1, 3, 4, 4});
       }),
       "node 1 (Add \"y\") reads \"t\", which no input, weight or earlier node provides"},
      {"nodes out of order", model([](ModelBuilder& b) {
         b.node("Relu", {"t"}, {"y"}).node("Sigmoid", {"x"}, {"t"}).output("y", {1, 3, 4, 4});
       }),
       "node 0 (Relu \"y\") reads \"t\", which no input, weight or earlier node provides"},
      {"a cycle", model([](ModelBuilder& b) {
         b.node("Add", {"x", "y"}, {"t"}).node("Sigmoid", {"t"}, {"y"}).output("y", {1, 3, 4, 4});
       }),
       "node 0 (Add \"t\") reads \"y\", which no input, weight or earlier node provides"},
      {"a tensor produced twice", model([](ModelBuilder& b) {
         b.node("Sigmoid", {"x"}, {"y"}).node("Relu", {"x"}, {"y"}).output("y", {1, 3, 4, 4});
       }),
       "node 1 (Relu \"y\") produces \"y\", already defined"},
      {"a node overwriting an input", model([](ModelBuilder& b) {
         b.node("Sigmoid", {"x"}, {"x"}).output("x", {1, 3, 4, 4});
       }),
       "node 0 (Sigmoid \"x\") produces \"x\", already defined"},
      {"an output nothing produces", model([](ModelBuilder& b) {
         b.node("Sigmoid", {"x"}, {"t"}).output("y", {1, 3, 4, 4});
       }),
       "output \"y\" is produced by no node"},
      {"an input declared twice", model([](ModelBuilder& b) {
         b.input("x", {1, 3, 4, 4}).node("Sigmoid", {"x"}, {"y"}).output("y", {1, 3, 4, 4});
       }),
       "input \"x\" declared twice"},
      {"a branch reading a tensor nothing produces", ifModel("nothing"),
       "node 1 (If): node 0 (Relu) reads \"nothing\", which no input, weight or earlier node provides"},
      {"a branch reading a tensor of the graph around it", ifModel("s"), ""},
      {"optional inputs left out", model([](ModelBuilder& b) {
         b.node("Clip", {"x", "", ""}, {"y"}).output("y", {1, 3, 4, 4});
       }),
       ""},
      {"an input passed through as output", model([](ModelBuilder& b) {
         b.node("Sigmoid", {"x"}, {"y"}).output("y", {1, 3, 4, 4}).output("x", {1, 3, 4, 4});
       }),
       ""},
  };
  for (const auto& c : cases) {
    const nn::Result<ModelFile> file = ModelFile::parse(asBytes(c.model));
    EXPECT_EQ(static_cast<bool>(file), c.error.empty()) << c.what;
    if (!file) {
      EXPECT_EQ(file.error(), "ONNX model: " + c.error) << c.what;
    }
  }
}

}  // namespace
