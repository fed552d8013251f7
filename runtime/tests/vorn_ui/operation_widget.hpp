// The root widget and the document action that the request runner's and the client endpoint's
// tests drive: operations of kind "demo.operation" and a small tree of resources.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_actions/typed_action.hpp"
#include "vorn_ui/state.hpp"
#include "vorn_ui/widget.hpp"

namespace vorn_ui_demo {

// An action that refuses when its payload says so and otherwise changes nothing.
class DemoAction final : public vorn_actions::TypedAction<automerge::Document> {
 public:
  explicit DemoAction(bool refuse) : refuse_(refuse) {}
  std::string debug_text() const override { return "DemoAction"; }
  std::expected<void, vorn_actions::ActionError> apply(automerge::Document&) override {
    if (refuse_) return std::unexpected(vorn_actions::ActionError::refused("sheet identity is missing"));
    return {};
  }

 private:
  bool refuse_;
};

// A root widget serving "demo.operation". Decoding records the payload: "fail" fails, "ignore" is
// not handled, anything else is. Starting: "now" is finished at once, "busy" fails, anything else
// is started and finishes when the test says so (`succeed` or `fail`); a cancelled one ends at once.
class OperationWidget final : public vorn_ui::widget::Widget {
 public:
  using InvocationId = vorn_ui::operation::InvocationId;
  using Completion = vorn_ui::operation::Completion;
  using EncodedAction = vorn_actions::EncodedAction;
  using OperationKind = vorn_actions::OperationKind;

  std::string_view type_name() const override { return "OperationWidget"; }
  std::vector<std::string> operation_kinds() const override { return {"demo.operation"}; }
  vorn_ui::operation::DecodeResult decode_operation(vorn_ui::State&, OperationKind,
                                                    const EncodedAction& e) override {
    decoded.push_back(e.payload);
    if (e.payload == "fail") return vorn_ui::operation::Failed{"cell no longer exists"};
    if (e.payload == "ignore") return vorn_ui::operation::NotHandled{};
    return vorn_ui::operation::Handled{};
  }
  vorn_ui::operation::StartResult start_operation(vorn_ui::State&, const InvocationId& id, OperationKind,
                                                  const EncodedAction& e) override {
    if (e.payload == "now") return vorn_ui::operation::CompletedNow{};
    if (e.payload == "busy") return vorn_ui::operation::Failed{"a spreadsheet import or export is already in progress"};
    started[e.payload] = id;
    return vorn_ui::operation::Started{};
  }
  std::optional<Completion> cancel_operation(const InvocationId& id, bool cancel) override {
    ++go_aheads;
    if (cancel) {
      cancelled.push_back(id);
      return Completion{id, Completion::Outcome::Cancelled, "", "cancelled before it changed data"};
    }
    for (auto it = finished.begin(); it != finished.end(); ++it) {
      if (it->id != id) continue;
      Completion done = std::move(*it);
      finished.erase(it);
      return done;
    }
    return std::nullopt;
  }
  // The operation started with `payload` ends at its next go-ahead: well, or failed by a full disk.
  void succeed(const std::string& payload) {
    finished.push_back(Completion{started.at(payload), Completion::Outcome::Succeeded, "", ""});
  }
  void fail(const std::string& payload) {
    finished.push_back(Completion{started.at(payload), Completion::Outcome::Failed, "demo.io_failed", "disk full"});
  }

  // A workbook with one sheet "sheet:s1"; cells "cell:<n>" resolve for any n, as an application
  // makes them on demand. "s1" is a cell that opens with the View payload "go", "p1" one that opens
  // only with a text, and resolving "throws" throws.
  static vorn_actions::Resource sheet() {
    vorn_actions::ActionSpec open;
    open.id = "open";
    open.label = "Open sheet";
    open.operation_kind = OperationKind::View;
    open.input = vorn_actions::FixedInput{EncodedAction{"demo.operation", "{\"Reveal\":\"s1\"}"}};
    vorn_actions::ActionSpec rename;
    rename.id = "rename";
    rename.label = "Rename sheet";
    rename.input = vorn_actions::TextPromptInput{"value", "Name", "sheet name\xE2\x80\xA6", false, {}};
    vorn_actions::ActionSpec clear;
    clear.id = "clear#all";
    clear.label = "Clear everything";
    clear.is_destructive = true;
    clear.input = vorn_actions::FixedInput{{}, [] { return EncodedAction{"demo.action", "big"}; }};
    return vorn_actions::Resource("demo.sheet", "sheet:s1", "Budget").with_action(open).with_action(rename).with_action(clear);
  }
  std::optional<std::string> resources_unavailable() const override { return unavailable; }
  std::vector<vorn_actions::Resource> action_resources(automerge::Document& doc) const override {
    lent = &doc;
    vorn_actions::Resource workbook("demo.workbook", "workbook", "Workbook");
    workbook.with_child(sheet());
    for (std::size_t i = 0; i < more_sheets; ++i) {
      vorn_actions::Resource more = sheet();
      more.id = "sheet:more" + std::to_string(i);
      more.label = "More " + std::to_string(i);
      workbook.with_child(std::move(more));
    }
    return {std::move(workbook)};
  }
  vorn_ui::widget::ResourcePage workbook_resources(std::size_t offset, std::size_t limit) const override {
    if (offset > 0 || limit == 0) return {};
    return {{vorn_actions::Resource("demo.workbook", "workbook", "Workbook")}, "", true};
  }
  std::optional<vorn_actions::Resource> resource_by_id(automerge::Document& doc, std::string_view id) const override {
    lent = &doc;
    if (id == "sheet:s1") return sheet();
    if (id.starts_with("cell:")) return vorn_actions::Resource("demo.cell", std::string(id), std::string(id.substr(5)));
    if (id == "throws") throw std::runtime_error("the tree is being rebuilt");
    if (id != "s1" && id != "p1") return std::nullopt;
    vorn_actions::ActionSpec open;
    open.id = "open";
    open.label = "Open cell";
    open.operation_kind = OperationKind::View;
    if (id == "s1") {
      open.input = vorn_actions::FixedInput{EncodedAction{"demo.operation", "go"}};
    } else {
      open.input = vorn_actions::TextPromptInput{"value", "Name", "", false, {}};
    }
    return vorn_actions::Resource("demo.cell", std::string(id), "Budget!B3").with_action(open);
  }

  std::size_t more_sheets = 0;  // sheets listed after "sheet:s1", for a workbook of many
  std::optional<std::string> unavailable;  // why the resources cannot be read yet
  std::vector<std::string> decoded;
  std::map<std::string, InvocationId> started;
  std::vector<Completion> finished;  // ended, awaiting their go-ahead
  std::vector<InvocationId> cancelled;
  int go_aheads = 0;
  mutable const automerge::Document* lent = nullptr;  // the document the last resource call read
};

}  // namespace vorn_ui_demo
