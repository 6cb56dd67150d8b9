#include "nn/graph_wiring.h"

#include <set>
#include <vector>

namespace nn {
namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string describe(const onnx::NodeProto& node, int index) {
  return "node " + std::to_string(index) + " (" + node.op_type() + (node.name().empty() ? "" : " " + quoted(node.name())) +
         ")";
}

// The names a graph sees: its own and those of the graphs around it. A graph's own names leave
// the scope with it.
class Scope {
 public:
  explicit Scope(std::set<std::string>& known) : known_(known) {}
  ~Scope() {
    for (const auto& name : added_) known_.erase(name);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  bool contains(const std::string& name) const { return known_.contains(name); }
  // Adds `name`; false when it is already visible.
  bool define(const std::string& name) {
    if (!known_.insert(name).second) return false;
    added_.push_back(name);
    return true;
  }

 private:
  std::set<std::string>& known_;
  std::vector<std::string> added_;
};

// `known` holds the names the graphs around this one provide.
std::optional<std::string> wiringFault(const onnx::GraphProto& graph, std::set<std::string>& known) {
  std::set<std::string> inputs;
  for (const auto& input : graph.input()) {
    if (!inputs.insert(input.name()).second) return "input " + quoted(input.name()) + " declared twice";
  }
  std::set<std::string> weights;
  for (const auto& initializer : graph.initializer()) {
    if (!weights.insert(initializer.name()).second) return "weight " + quoted(initializer.name()) + " declared twice";
  }
  Scope scope(known);
  // Older exporters list every weight among the inputs as well: one tensor, named twice. A
  // subgraph may reuse a name of the graph around it for its own input.
  for (const std::string& name : inputs) scope.define(name);
  for (const std::string& name : weights) scope.define(name);

  for (int i = 0; i < graph.node_size(); ++i) {
    const onnx::NodeProto& node = graph.node(i);
    for (const std::string& input : node.input()) {
      // An empty name leaves out an optional input.
      if (!input.empty() && !scope.contains(input)) {
        return describe(node, i) + " reads " + quoted(input) + ", which no input, weight or earlier node provides";
      }
    }
    for (const auto& attribute : node.attribute()) {
      if (attribute.has_g()) {
        if (auto fault = wiringFault(attribute.g(), known)) return describe(node, i) + ": " + *fault;
      }
      for (const auto& subgraph : attribute.graphs()) {
        if (auto fault = wiringFault(subgraph, known)) return describe(node, i) + ": " + *fault;
      }
    }
    for (const std::string& output : node.output()) {
      if (output.empty()) continue;  // an optional output left out
      if (!scope.define(output)) return describe(node, i) + " produces " + quoted(output) + ", already defined";
    }
  }
  for (const auto& output : graph.output()) {
    if (!scope.contains(output.name())) return "output " + quoted(output.name()) + " is produced by no node";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> wiringFault(const onnx::GraphProto& graph) {
  std::set<std::string> known;
  return wiringFault(graph, known);
}

}  // namespace nn
