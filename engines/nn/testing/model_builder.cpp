#include "nn/testing/model_builder.h"

#include <fstream>
#include <stdexcept>

#include <onnx/onnx_pb.h>

namespace nn::testing {
namespace {

void declare(onnx::ValueInfoProto* value, const std::string& name, const std::vector<std::int64_t>& shape) {
  value->set_name(name);
  auto* tensor = value->mutable_type()->mutable_tensor_type();
  tensor->set_elem_type(onnx::TensorProto::FLOAT);
  auto* dims = tensor->mutable_shape();
  for (std::int64_t d : shape) {
    if (d >= 0) {
      dims->add_dim()->set_dim_value(d);
    } else {
      dims->add_dim()->set_dim_param("n");
    }
  }
}

void setAttribute(onnx::AttributeProto* proto, const Attribute& attribute) {
  proto->set_name(attribute.name);
  if (const auto* i = std::get_if<std::int64_t>(&attribute.value)) {
    proto->set_type(onnx::AttributeProto::INT);
    proto->set_i(*i);
  } else if (const auto* f = std::get_if<float>(&attribute.value)) {
    proto->set_type(onnx::AttributeProto::FLOAT);
    proto->set_f(*f);
  } else {
    proto->set_type(onnx::AttributeProto::INTS);
    for (std::int64_t v : std::get<std::vector<std::int64_t>>(attribute.value)) proto->add_ints(v);
  }
}

}  // namespace

struct ModelBuilder::Model {
  onnx::ModelProto proto;
};

ModelBuilder::ModelBuilder() : model_(std::make_unique<Model>()) {
  model_->proto.set_ir_version(7);
  model_->proto.set_producer_name("vantelle-nn-testing");
  model_->proto.add_opset_import()->set_version(11);
  model_->proto.mutable_graph()->set_name("model");
}

ModelBuilder::~ModelBuilder() = default;
ModelBuilder::ModelBuilder(ModelBuilder&&) noexcept = default;
ModelBuilder& ModelBuilder::operator=(ModelBuilder&&) noexcept = default;

ModelBuilder& ModelBuilder::input(const std::string& name, const std::vector<std::int64_t>& shape) {
  declare(model_->proto.mutable_graph()->add_input(), name, shape);
  return *this;
}

ModelBuilder& ModelBuilder::output(const std::string& name, const std::vector<std::int64_t>& shape) {
  declare(model_->proto.mutable_graph()->add_output(), name, shape);
  return *this;
}

ModelBuilder& ModelBuilder::weights(const std::string& name, const std::vector<std::int64_t>& shape,
                                    const std::vector<float>& values) {
  auto* tensor = model_->proto.mutable_graph()->add_initializer();
  tensor->set_name(name);
  tensor->set_data_type(onnx::TensorProto::FLOAT);
  for (std::int64_t d : shape) tensor->add_dims(d);
  for (float v : values) tensor->add_float_data(v);
  return *this;
}

ModelBuilder& ModelBuilder::integers(const std::string& name, const std::vector<std::int64_t>& values) {
  auto* tensor = model_->proto.mutable_graph()->add_initializer();
  tensor->set_name(name);
  tensor->set_data_type(onnx::TensorProto::INT64);
  tensor->add_dims(static_cast<std::int64_t>(values.size()));
  for (std::int64_t v : values) tensor->add_int64_data(v);
  return *this;
}

ModelBuilder& ModelBuilder::node(const std::string& opType, const std::vector<std::string>& inputs,
                                 const std::vector<std::string>& outputs, const std::vector<Attribute>& attributes) {
  auto* node = model_->proto.mutable_graph()->add_node();
  node->set_op_type(opType);
  node->set_name(outputs.empty() ? opType : outputs.front());
  for (const std::string& input : inputs) node->add_input(input);
  for (const std::string& output : outputs) node->add_output(output);
  for (const Attribute& attribute : attributes) setAttribute(node->add_attribute(), attribute);
  return *this;
}

ModelBuilder& ModelBuilder::constantOutput(const std::string& from, const std::string& name,
                                           const std::vector<std::int64_t>& shape, const std::vector<float>& values) {
  std::int64_t channels = -1;
  for (const auto& input : model_->proto.graph().input()) {
    const auto& dims = input.type().tensor_type().shape().dim();
    if (input.name() == from && dims.size() == 4) channels = dims[1].dim_value();
  }
  if (channels <= 0) throw std::invalid_argument("constantOutput: \"" + from + "\" is no 4-D input with fixed channels");
  std::int64_t count = 1;
  for (std::int64_t d : shape) count *= d;
  if (count != static_cast<std::int64_t>(values.size())) throw std::invalid_argument("constantOutput: value count");

  const std::string prefix = name + "_constant_";
  weights(prefix + "w", {count, channels, 1, 1}, std::vector<float>(static_cast<std::size_t>(count * channels), 0.0f));
  weights(prefix + "b", {count}, values);
  integers(prefix + "shape", shape);
  node("GlobalAveragePool", {from}, {prefix + "pooled"});
  node("Conv", {prefix + "pooled", prefix + "w", prefix + "b"}, {prefix + "values"},
       {{"kernel_shape", std::vector<std::int64_t>{1, 1}}});
  node("Reshape", {prefix + "values", prefix + "shape"}, {name});
  return *this;
}

std::string ModelBuilder::bytes() const { return model_->proto.SerializeAsString(); }

void ModelBuilder::save(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes();
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace nn::testing
