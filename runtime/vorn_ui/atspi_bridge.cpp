/*
 * Publishes the runtime's accessibility snapshot on the AT-SPI bus through ATK and the atk-bridge
 * adaptor. Bridge::start checks that the bus can be reached, registers the GObject types, creates
 * the one VornApplication root and points the process-wide g_bridge at its state, so ATK's global
 * util callbacks can find it. Each publish diffs the new snapshot against the old one: it creates
 * or retires one VornAccessible per node key and emits ATK signals for what changed. The ATK
 * callbacks read the current snapshot through each object's owner, and focus and action requests
 * queue Activations for take_activations. BusWatcher polls the main context's descriptors on its
 * own thread, and pump and answer_waiting serve that context on the window thread and re-arm the
 * watcher.
 */
#include "vorn_ui/atspi_bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vorn_ui::atspi {

using a11y::FlatNode;
using a11y::NodeKey;
using a11y::Role;

// ---- The accessible objects ------------------------------------------------------------------

struct VornAccessible {
  // GObject requires the parent instance to be the first member, so casts between AtkObject and
  // VornAccessible work.
  AtkObject parent;
  // The state whose snapshot this object reads. publish sets it to nullptr when the node goes
  // away, and from then on every callback answers as for a missing node.
  Bridge::Impl* owner;
  // Looked up in the current snapshot on every query, so the object follows content changes
  // without being rebuilt.
  NodeKey key;
};
struct VornAccessibleClass {
  AtkObjectClass parent_class;
};

// The root object handed to the bus. Its only child is the object of the snapshot's root node, if
// there is one.
struct VornApplication {
  AtkObject parent;
  // Cleared when start fails and in the destructor before the last unref, so late callbacks answer
  // empty.
  Bridge::Impl* owner;
};
struct VornApplicationClass {
  AtkObjectClass parent_class;
};

// Exists only so its class_init can install the AtkUtil callbacks.
struct VornUtil {
  AtkUtil parent;
};
struct VornUtilClass {
  AtkUtilClass parent_class;
};

// ---- The watcher: wakes the window's loop when the bus has calls for it ------------------------

// Looks at the descriptors the main context waits on, on a thread of its own, and calls `wake`
// once when one of them has something; it never reads from them, so the context stays the window
// thread's alone. Each arm hands it the current set and replaces the one it watched.
class BusWatcher {
 public:
  // Returns nullptr when the eventfd or the thread cannot be made. Callers then run without a
  // watcher and rely on pump.
  static std::unique_ptr<BusWatcher> start(std::function<void()> wake) {
    const int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel < 0) return nullptr;
    // Plain new because the constructor is private to this class.
    auto watcher = std::unique_ptr<BusWatcher>(new BusWatcher(std::move(wake), cancel));
    try {
      // The thread keeps a raw pointer. This holds because the destructor joins the thread before
      // any member is destroyed.
      watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
    } catch (const std::system_error&) {
      return nullptr;  // no thread: the loop's frames still serve the bus
    }
    return watcher;
  }
  // stop_ is set under the lock, then both ways the thread can be waiting are broken: the eventfd
  // ends a poll and the notify ends a condition wait. The join comes before close so the thread
  // never polls a closed descriptor.
  ~BusWatcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    interrupt();
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
    ::close(cancel_);
  }
  // Not copyable: the running thread holds this object's address.
  BusWatcher(const BusWatcher&) = delete;
  BusWatcher& operator=(const BusWatcher&) = delete;

  // Watches `fds`; with `ready` something can be served already, and the loop is woken at once.
  void arm(const std::vector<GPollFD>& fds, bool ready) {
    // GPollFD keeps events as an unsigned short; pollfd wants short, hence the cast.
    std::vector<pollfd> set;
    for (const GPollFD& f : fds) set.push_back(pollfd{f.fd, static_cast<short>(f.events), 0});
    {
      std::lock_guard lock(mutex_);
      const auto same = [](const pollfd& a, const pollfd& b) { return a.fd == b.fd && a.events == b.events; };
      // Already watching just these: nothing to hand over (the loop arms on every frame).
      if (armed_ && !ready && !ready_ && std::equal(set.begin(), set.end(), fds_.begin(), fds_.end(), same))
        return;
      fds_ = std::move(set);
      ready_ = ready;
      armed_ = true;
      // run compares this against the generation it took before polling and drops a result that
      // belongs to a replaced set.
      ++generation_;
    }
    interrupt();  // a poll on the old set ends and takes up this one
    // Reaches a thread that is blocked in the condition wait because armed_ was false.
    changed_.notify_one();
  }

 private:
  BusWatcher(std::function<void()> wake, int cancel) : wake_(std::move(wake)), cancel_(cancel) {}

  // Adds one to the eventfd counter, which makes the fd readable until run drains it. A failed
  // write is ignored.
  void interrupt() {
    const std::uint64_t one = 1;
    (void)!::write(cancel_, &one, sizeof one);
  }

  // Each arm produces at most one wake_. Every path that calls wake_, and every poll failure other
  // than EINTR, first clears armed_, so the thread sleeps until the window thread arms again.
  void run() {
    pthread_setname_np(pthread_self(), "vorn-a11y-watch");
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || armed_; });
      if (stop_) return;
      // The set and its generation are copied under the lock, so arm can replace fds_ while poll
      // runs unlocked.
      const std::uint64_t generation = generation_;
      std::vector<pollfd> set = fds_;
      // The context already had something ready at prepare, so the loop is woken without polling.
      if (ready_) {
        armed_ = false;
        lock.unlock();
        // Called without the lock, so a wake that leads to arm does not block on mutex_.
        wake_();
        lock.lock();
        continue;
      }
      lock.unlock();
      // The cancel eventfd goes last, so set.back() finds it. A timeout of -1 waits until some
      // descriptor is ready or the set is interrupted.
      set.push_back(pollfd{cancel_, POLLIN, 0});
      const int n = ::poll(set.data(), set.size(), -1);
      // errno is saved before later calls can overwrite it.
      const int error = errno;
      // Reading an eventfd returns and zeroes its counter, so the next poll does not end at once
      // on an old interrupt.
      if (set.back().revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(cancel_, &count, sizeof count);
      }
      // The cancel entry is removed, so has_input counts only the context's own descriptors.
      set.pop_back();
      const bool has_input =
          n > 0 && std::any_of(set.begin(), set.end(), [](const pollfd& p) { return p.revents != 0; });
      lock.lock();
      if (stop_) return;
      if (generation != generation_) continue;  // a newer set came in: watch that one
      if (n < 0) {
        // Interrupted: watch again. Any other failure: the loop's frames still serve the bus.
        if (error != EINTR) armed_ = false;
        continue;
      }
      if (!has_input) continue;  // only an interruption that was meant for an older set
      // Cleared before waking, so the same readiness cannot produce a second wake.
      armed_ = false;
      lock.unlock();
      wake_();
      lock.lock();
    }
  }

  // Runs on the watcher thread, never on the window thread.
  std::function<void()> wake_;
  const int cancel_;  // an eventfd: written to end a poll early
  std::mutex mutex_;
  std::condition_variable changed_;
  // The latest set from arm, without the cancel descriptor.
  std::vector<pollfd> fds_;
  std::uint64_t generation_ = 0;
  bool ready_ = false;
  // True from an arm until the wake or poll failure that consumes it.
  bool armed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// State shared by the Bridge and every ATK callback. The callbacks run on whichever thread
// iterates the default main context through serve_context.
struct Bridge::Impl {
  std::string app_name;
  std::string toolkit_version;
  VornApplication* application = nullptr;
  // The last published tree. Pointers and strings handed out from it stay valid only until the
  // next publish replaces it.
  a11y::Snapshot snapshot;
  // One VornAccessible per node key. Each entry holds the reference from g_object_new, which
  // publish releases when the node is removed.
  std::unordered_map<NodeKey, VornAccessible*> objects;
  // Control identifier to the action bound to it, with the binding's label.
  std::unordered_map<std::string, std::pair<std::string, std::string>> bindings;
  // The scale and screen origin used to turn snapshot coordinates into the extents and bounds
  // reported to ATK.
  Placement placement;
  // Requests from assistive tools, held until take_activations moves them out.
  std::vector<Activation> activations;
  std::unique_ptr<BusWatcher> watcher;
  int idle_wakes = 0;  // wakes in a row that found nothing to serve

  // nullptr once the key is no longer in the current snapshot.
  const FlatNode* node_of(const VornAccessible* object) const { return snapshot.find(object->key); }
  AtkObject* object_of(NodeKey key) const {
    auto it = objects.find(key);
    return it == objects.end() ? nullptr : ATK_OBJECT(it->second);
  }
  AtkObject* root_object() const {
    const FlatNode* root = snapshot.root();
    return root ? object_of(root->key) : nullptr;
  }
  // Callers check control_id first, because it is dereferenced here. action_id stays
  // default-constructed for an unbound control, and the label falls back to the control id, so a
  // control "save" with no label is queued with label "save".
  void queue(const FlatNode& node, controls::ActivationRequest request) {
    Activation activation;
    activation.control_id = *node.node.control_id;
    activation.request = request;
    if (auto it = bindings.find(activation.control_id); it != bindings.end())
      activation.action_id = it->second.first;
    activation.label = node.node.label.value_or(activation.control_id);
    activations.push_back(std::move(activation));
  }
};

namespace {

// The one bridge of the process; ATK's global callbacks find it here.
Bridge::Impl* g_bridge = nullptr;

// Role::Application maps to a frame because the application role belongs to VornApplication.
// Unknown, and any value outside the cases, gives ATK_ROLE_UNKNOWN.
AtkRole atk_role_of(Role role) {
  switch (role) {
    case Role::Toolbar:
      return ATK_ROLE_TOOL_BAR;
    case Role::TabList:
      return ATK_ROLE_PAGE_TAB_LIST;
    case Role::Tab:
      return ATK_ROLE_PAGE_TAB;
    case Role::Group:
      return ATK_ROLE_PANEL;
    case Role::Article:
      return ATK_ROLE_ARTICLE;
    case Role::Grid:
      return ATK_ROLE_TABLE;
    case Role::Row:
      return ATK_ROLE_TABLE_ROW;
    case Role::Cell:
      return ATK_ROLE_TABLE_CELL;
    case Role::Button:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::TextField:
      return ATK_ROLE_ENTRY;
    case Role::Application:
      return ATK_ROLE_FRAME;
    case Role::Unknown:
      break;
  }
  return ATK_ROLE_UNKNOWN;
}

// These roles are reported with ATK_STATE_EDITABLE, and those in selectable with
// ATK_STATE_SELECTABLE.
bool editable(Role role) {
  return role == Role::TextField || role == Role::Cell;
}
bool selectable(Role role) {
  return role == Role::Tab || role == Role::Row || role == Role::Cell;
}

// Points into the optional's string, so it lives only as long as the snapshot holding it.
const char* text_or_empty(const std::optional<std::string>& text) {
  return text ? text->c_str() : "";
}

// ---- VornAccessible: AtkObject --------------------------------------------------------------

void vorn_accessible_component_init(AtkComponentIface* iface);
void vorn_accessible_text_init(AtkTextIface* iface);
void vorn_accessible_action_init(AtkActionIface* iface);

// The interface init functions are declared above because this macro refers to them when it
// registers the type.
G_DEFINE_TYPE_WITH_CODE(VornAccessible, vorn_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, vorn_accessible_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, vorn_accessible_text_init)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, vorn_accessible_action_init))

#define VORN_ACCESSIBLE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), vorn_accessible_get_type(), VornAccessible))

const FlatNode* node_of(gpointer object) {
  auto* self = VORN_ACCESSIBLE(object);
  return self->owner ? self->owner->node_of(self) : nullptr;
}

const gchar* accessible_get_name(AtkObject* object) {
  const FlatNode* n = node_of(object);
  // The returned pointer is owned by the snapshot, and ATK does not free it.
  return n && n->node.label ? n->node.label->c_str() : nullptr;
}

const gchar* accessible_get_description(AtkObject* object) {
  const FlatNode* n = node_of(object);
  return n && n->node.description ? n->node.description->c_str() : nullptr;
}

AtkRole accessible_get_role(AtkObject* object) {
  const FlatNode* n = node_of(object);
  // A retired object reports ATK_ROLE_INVALID.
  return n ? atk_role_of(n->node.role) : ATK_ROLE_INVALID;
}

AtkObject* accessible_get_parent(AtkObject* object) {
  auto* self = VORN_ACCESSIBLE(object);
  const FlatNode* n = node_of(object);
  if (!n) return nullptr;
  // A node without a parent is the snapshot root, so its parent is the application object.
  if (!n->parent) return self->owner->application ? ATK_OBJECT(self->owner->application) : nullptr;
  return self->owner->object_of(*n->parent);
}

gint accessible_get_n_children(AtkObject* object) {
  const FlatNode* n = node_of(object);
  return n ? static_cast<gint>(n->children.size()) : 0;
}

AtkObject* accessible_ref_child(AtkObject* object, gint i) {
  auto* self = VORN_ACCESSIBLE(object);
  const FlatNode* n = node_of(object);
  if (!n || i < 0 || static_cast<std::size_t>(i) >= n->children.size()) return nullptr;
  AtkObject* child = self->owner->object_of(n->children[static_cast<std::size_t>(i)]);
  // ref_child hands out a new reference that the caller owns, hence the g_object_ref.
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint accessible_get_index_in_parent(AtkObject* object) {
  auto* self = VORN_ACCESSIBLE(object);
  const FlatNode* n = node_of(object);
  if (!n) return -1;
  // The root is the application's only child, at index 0.
  if (!n->parent) return 0;
  auto at = self->owner->snapshot.index_in_parent(self->key);
  return at ? static_cast<gint>(*at) : -1;
}

AtkStateSet* accessible_ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const FlatNode* n = node_of(object);
  // A retired object reports only DEFUNCT, which matches the DEFUNCT change publish announces.
  if (!n) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  // A node with no extent counts as showing. A node whose extent is empty does not.
  if (!n->extent || !n->extent->is_empty()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  const auto& s = n->node.states;
  if (s.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (s.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (s.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  if (s.busy) atk_state_set_add_state(set, ATK_STATE_BUSY);
  if (editable(n->node.role)) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
  if (n->node.role == Role::TextField) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  if (selectable(n->node.role)) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
  return set;
}

// Allocated with g_malloc and g_strdup, which is how atk_attribute_set_free releases them. The
// caller owns the returned list.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, std::uint64_t value) {
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup(name);
  attribute->value = g_strdup(std::to_string(value).c_str());
  // Prepending reverses the call order, so a node with all three attributes lists id first, then
  // setsize, then posinset.
  return g_slist_prepend(set, attribute);
}

AtkAttributeSet* accessible_get_attributes(AtkObject* object) {
  const FlatNode* n = node_of(object);
  AtkAttributeSet* set = nullptr;
  if (!n) return set;
  if (n->node.position_in_set) set = add_attribute(set, "posinset", *n->node.position_in_set);
  if (n->node.set_size) set = add_attribute(set, "setsize", *n->node.set_size);
  if (n->node.control_id) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup("id");
    attribute->value = g_strdup(n->node.control_id->c_str());
    set = g_slist_prepend(set, attribute);
  }
  return set;
}

// Only these AtkObject vfuncs are overridden. The rest keep AtkObject's behaviour.
void vorn_accessible_class_init(VornAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = accessible_get_name;
  atk->get_description = accessible_get_description;
  atk->get_role = accessible_get_role;
  atk->get_parent = accessible_get_parent;
  atk->get_n_children = accessible_get_n_children;
  atk->ref_child = accessible_ref_child;
  atk->get_index_in_parent = accessible_get_index_in_parent;
  atk->ref_state_set = accessible_ref_state_set;
  atk->get_attributes = accessible_get_attributes;
}

// owner and key are filled in by publish right after g_object_new.
void vorn_accessible_init(VornAccessible* self) {
  self->owner = nullptr;
  self->key = 0;
}

// ---- VornAccessible: AtkComponent -----------------------------------------------------------

void accessible_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                            AtkCoordType coords) {
  // All four outputs are -1 when the node is gone or has no extent. Positions are scaled by
  // placement.scale, then shifted for the coordinate type. With left 10, scale 2 and origin x 100,
  // ATK_XY_SCREEN gives 120. With a parent whose left is 4, ATK_XY_PARENT gives 20 - 8 = 12.
  // Window coordinates are the scaled values as they are.
  auto* self = VORN_ACCESSIBLE(component);
  *x = *y = *width = *height = -1;
  const FlatNode* n = node_of(component);
  if (!n || !n->extent) return;
  const Placement& p = self->owner->placement;
  const Rect& r = *n->extent;
  double left = r.left * p.scale;
  double top = r.top * p.scale;
  if (coords == ATK_XY_SCREEN) {
    left += p.x;
    top += p.y;
  } else if (coords == ATK_XY_PARENT && n->parent) {
    if (const FlatNode* parent = self->owner->snapshot.find(*n->parent); parent && parent->extent) {
      left -= parent->extent->left * p.scale;
      top -= parent->extent->top * p.scale;
    }
  }
  *x = static_cast<gint>(std::lround(left));
  *y = static_cast<gint>(std::lround(top));
  *width = static_cast<gint>(std::lround(r.width() * p.scale));
  *height = static_cast<gint>(std::lround(r.height() * p.scale));
}

// Only queues a Focus request. TRUE means it was queued, and focus moves once the runtime takes
// and acts on the activation.
gboolean accessible_grab_focus(AtkComponent* component) {
  auto* self = VORN_ACCESSIBLE(component);
  const FlatNode* n = node_of(component);
  if (!n || !n->node.control_id || !n->node.states.focusable) return FALSE;
  self->owner->queue(*n, controls::ActivationRequest::Focus);
  return TRUE;
}

void vorn_accessible_component_init(AtkComponentIface* iface) {
  iface->get_extents = accessible_get_extents;
  iface->grab_focus = accessible_grab_focus;
}

// ---- VornAccessible: AtkText (the node's value) --------------------------------------------

std::string_view value_of(gpointer object) {
  const FlatNode* n = node_of(object);
  return n && n->node.value ? std::string_view(*n->node.value) : std::string_view();
}

// Counts UTF-8 characters, not bytes. The explicit length means no terminating NUL is needed.
glong char_count(std::string_view text) {
  return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
}

// Offsets are clamped into the text. A negative start becomes 0, a negative or too large end
// becomes the count, and a start past the end gives an empty string. For "héllo", (3, -1) yields
// "lo". The copy supplies the NUL that g_utf8_substring needs.
gchar* substring(std::string_view text, glong start, glong end) {
  const glong count = char_count(text);
  if (start < 0) start = 0;
  if (end < 0 || end > count) end = count;
  if (start > end) start = end;
  const std::string owned(text);
  return g_utf8_substring(owned.c_str(), start, end);
}

gchar* text_get_text(AtkText* text, gint start, gint end) {
  return substring(value_of(text), start, end);
}

gint text_get_character_count(AtkText* text) {
  return static_cast<gint>(char_count(value_of(text)));
}

// The caret is always reported at offset 0.
gint text_get_caret_offset(AtkText* text) {
  return 0;
}

// Returns 0 outside [0, count). The copy gives the pointer walk a NUL-terminated string.
gunichar text_get_character_at_offset(AtkText* text, gint offset) {
  const std::string owned(value_of(text));
  if (offset < 0 || offset >= char_count(owned)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(owned.c_str(), offset));
}

// The values are single lines: every granularity above a character is the whole text.
gchar* text_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                                 gint* end) {
  const std::string_view value = value_of(text);
  const gint count = static_cast<gint>(char_count(value));
  // An offset out of range gives an empty string, with both bounds clamped into [0, count]. With a
  // count of 3, offset 7 gives 3..3 and offset -2 gives 0..0.
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    if (offset < 0 || offset >= count) {
      *start = *end = std::max(0, std::min(offset, count));
      return g_strdup("");
    }
    *start = offset;
    *end = offset + 1;
    return substring(value, offset, offset + 1);
  }
  *start = 0;
  *end = count;
  return substring(value, 0, count);
}

void vorn_accessible_text_init(AtkTextIface* iface) {
  iface->get_text = text_get_text;
  iface->get_character_count = text_get_character_count;
  iface->get_caret_offset = text_get_caret_offset;
  iface->get_character_at_offset = text_get_character_at_offset;
  iface->get_string_at_offset = text_get_string_at_offset;
}

// ---- VornAccessible: AtkAction (the control's activation) ----------------------------------

gint action_get_n_actions(AtkAction* action) {
  // Nodes bound to a control have exactly one action, at index 0. All other nodes have none.
  const FlatNode* n = node_of(action);
  return n && n->node.control_id ? 1 : 0;
}

const gchar* action_get_name(AtkAction* action, gint i) {
  const FlatNode* n = node_of(action);
  if (!n || !n->node.control_id || i != 0) return nullptr;
  // Buttons name their action "click" and every other role "activate".
  return n->node.role == Role::Button ? "click" : "activate";
}

const gchar* action_get_description(AtkAction* action, gint i) {
  const FlatNode* n = node_of(action);
  if (!n || !n->node.control_id || i != 0) return nullptr;
  return text_or_empty(n->node.description);
}

const gchar* action_get_keybinding(AtkAction* action, gint i) {
  // No key binding is ever reported.
  return "";
}

// Queues an Activate request and returns at once. The runtime sees it through take_activations.
gboolean action_do_action(AtkAction* action, gint i) {
  auto* self = VORN_ACCESSIBLE(action);
  const FlatNode* n = node_of(action);
  if (!n || !n->node.control_id || i != 0) return FALSE;
  self->owner->queue(*n, controls::ActivationRequest::Activate);
  return TRUE;
}

void vorn_accessible_action_init(AtkActionIface* iface) {
  iface->get_n_actions = action_get_n_actions;
  iface->get_name = action_get_name;
  iface->get_description = action_get_description;
  iface->get_keybinding = action_get_keybinding;
  iface->do_action = action_do_action;
}

// ---- VornApplication: the root the bus sees -------------------------------------------------

G_DEFINE_TYPE(VornApplication, vorn_application, ATK_TYPE_OBJECT)

#define VORN_APPLICATION(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), vorn_application_get_type(), VornApplication))

const gchar* application_get_name(AtkObject* object) {
  auto* self = VORN_APPLICATION(object);
  return self->owner ? self->owner->app_name.c_str() : nullptr;
}

// One child only while the snapshot has a root with an object.
gint application_get_n_children(AtkObject* object) {
  auto* self = VORN_APPLICATION(object);
  return self->owner && self->owner->root_object() ? 1 : 0;
}

AtkObject* application_ref_child(AtkObject* object, gint i) {
  auto* self = VORN_APPLICATION(object);
  AtkObject* root = self->owner && i == 0 ? self->owner->root_object() : nullptr;
  return root ? ATK_OBJECT(g_object_ref(root)) : nullptr;
}

// The application object always reports these four states, whatever the snapshot holds.
AtkStateSet* application_ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  return set;
}

void vorn_application_class_init(VornApplicationClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = application_get_name;
  atk->get_n_children = application_get_n_children;
  atk->ref_child = application_ref_child;
  atk->ref_state_set = application_ref_state_set;
}

// The role is fixed here once, since the class does not override get_role.
void vorn_application_init(VornApplication* self) {
  self->owner = nullptr;
  atk_object_set_role(ATK_OBJECT(self), ATK_ROLE_APPLICATION);
}

// ---- VornUtil: the toolkit's answers to ATK -------------------------------------------------

// The bridge listens to signals of the accessible objects as "<toolkit>:<type>:<signal>"; each
// listener becomes an emission hook on that signal.
struct Listener {
  guint signal_id;
  gulong hook_id;
};
// Function-local static, built on first use.
std::unordered_map<guint, Listener>& listeners() {
  static std::unordered_map<guint, Listener> all;
  return all;
}
// Starts at 1 because 0 is the failure result of util_add_global_event_listener.
guint g_next_listener = 1;

// Splits the event type into at most three parts, ignores the toolkit part, and hooks the named
// signal of the named type. "Atk:AtkObject:state-change" hooks state-change on AtkObject. The type
// must already be registered, which is why start refs the types first. It returns 0 for a
// malformed string, an unknown type or an unknown signal. The hook's data is a copy of the string,
// freed with g_free.
guint util_add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
  gchar** parts = g_strsplit(event_type, ":", 3);
  guint id = 0;
  if (g_strv_length(parts) == 3) {
    if (GType type = g_type_from_name(parts[1])) {
      // Interface signals exist once the interface's default vtable does.
      gpointer vtable =
          G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
      if (guint signal = g_signal_lookup(parts[2], type)) {
        id = g_next_listener++;
        listeners()[id] = {signal,
                           g_signal_add_emission_hook(signal, 0, listener, g_strdup(event_type), g_free)};
      }
      if (G_TYPE_IS_INTERFACE(type))
        g_type_default_interface_unref(vtable);
      else
        g_type_class_unref(vtable);
    }
  }
  g_strfreev(parts);
  return id;
}

// Unknown ids are ignored.
void util_remove_global_event_listener(guint id) {
  auto it = listeners().find(id);
  if (it == listeners().end()) return;
  g_signal_remove_emission_hook(it->second.signal_id, it->second.hook_id);
  listeners().erase(it);
}

// The application object, or nullptr when no bridge is running.
AtkObject* util_get_root() {
  return g_bridge && g_bridge->application ? ATK_OBJECT(g_bridge->application) : nullptr;
}
const gchar* util_get_toolkit_name() {
  return "vorn";
}
const gchar* util_get_toolkit_version() {
  return g_bridge ? g_bridge->toolkit_version.c_str() : "";
}

G_DEFINE_TYPE(VornUtil, vorn_util, ATK_TYPE_UTIL)

void vorn_util_class_init(VornUtilClass* klass) {
  // ATK asks the base class, so the base class is the one given the answers.
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->add_global_event_listener = util_add_global_event_listener;
  util->remove_global_event_listener = util_remove_global_event_listener;
  util->get_root = util_get_root;
  util->get_toolkit_name = util_get_toolkit_name;
  util->get_toolkit_version = util_get_toolkit_version;
  g_type_class_unref(util);
}

// VornUtil instances carry no state of their own.
void vorn_util_init(VornUtil* self) {}

// ---- Events -----------------------------------------------------------------------------------

void emit_children_changed(AtkObject* parent, const char* detail, std::size_t index, AtkObject* child) {
  if (!parent || !child) return;
  g_signal_emit_by_name(parent, detail, static_cast<guint>(index), child);
}

// The whole old value is removed and the whole new value inserted at offset 0. Going from "ab" to
// "abc" emits remove(0, 2, "ab"), then insert(0, 3, "abc"). Lengths are in characters.
void emit_text_replaced(AtkObject* object, std::string_view before, std::string_view after) {
  if (!before.empty())
    g_signal_emit_by_name(object, "text-remove", 0, static_cast<gint>(char_count(before)),
                          std::string(before).c_str());
  if (!after.empty())
    g_signal_emit_by_name(object, "text-insert", 0, static_cast<gint>(char_count(after)),
                          std::string(after).c_str());
}

// Only the four flags listed are compared. A flag that changed is notified with its new value.
void emit_states(AtkObject* object, const a11y::States& before, const a11y::States& after) {
  const std::pair<bool a11y::States::*, AtkStateType> flags[] = {
      {&a11y::States::focusable, ATK_STATE_FOCUSABLE},
      {&a11y::States::focused, ATK_STATE_FOCUSED},
      {&a11y::States::selected, ATK_STATE_SELECTED},
      {&a11y::States::busy, ATK_STATE_BUSY}};
  for (const auto& [member, state] : flags)
    if (before.*member != after.*member) atk_object_notify_state_change(object, state, after.*member);
}

// Bounds are always sent in screen coordinates, using the current placement. A node without an
// extent sends nothing.
void emit_bounds(AtkObject* object, const std::optional<Rect>& extent, const Placement& p) {
  if (!extent) return;
  AtkRectangle rect{static_cast<gint>(std::lround(extent->left * p.scale + p.x)),
                    static_cast<gint>(std::lround(extent->top * p.scale + p.y)),
                    static_cast<gint>(std::lround(extent->width() * p.scale)),
                    static_cast<gint>(std::lround(extent->height() * p.scale))};
  g_signal_emit_by_name(object, "bounds-changed", &rect);
}

// The widget's tree, with its control bindings that no node of it names added as buttons.
a11y::AccessNode with_bindings(const a11y::AccessNode& root,
                               const std::vector<controls::ControlBinding>& bindings) {
  std::vector<a11y::AccessNode> unnamed;
  for (const auto& binding : bindings) {
    // A binding whose control already appears in the tree gets no extra button.
    if (root.find_control(binding.control_id)) continue;
    a11y::AccessNode button(Role::Button);
    button.with_control_id(binding.control_id)
        .with_label(binding.label.empty() ? binding.action_id : binding.label);
    button.states.focusable = true;
    unnamed.push_back(std::move(button));
  }
  // Without unnamed bindings the tree is returned unchanged. Otherwise the buttons go into a new
  // group appended as the root's last child.
  if (unnamed.empty()) return root;
  a11y::AccessNode out = root;
  out.children.push_back(
      a11y::AccessNode(Role::Group).with_label_str("Commands").with_children(std::move(unnamed)));
  return out;
}

}  // namespace

// ---- Bridge -------------------------------------------------------------------------------------

bool accessibility_bus_reachable() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return true;
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::string_view(off) == "1") return false;
  // Only a session bus that is already there: asking for one by default may launch one.
  std::string session;
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    session = address;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    const auto socket = std::filesystem::path(runtime) / "bus";
    if (!std::filesystem::exists(socket, ec)) return false;
    session = "unix:path=" + socket.string();
  } else {
    return false;
  }
  GError* error = nullptr;
  // A private connection, closed below, rather than the shared session bus. The flags authenticate
  // as a client and register with the bus.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      session.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // The accessibility bus's launcher is started on demand by the session bus.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
  bool reachable = false;
  if (reply) {
    const gchar* address = nullptr;
    // "&s" borrows the string from the reply, so it is read before the reply is unreferenced.
    g_variant_get(reply, "(&s)", &address);
    reachable = address && *address;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return reachable;
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Returns nullptr when a bridge already exists, since only one is allowed per process. It also
// returns nullptr when the bus is unreachable or the adaptor fails to start.
std::unique_ptr<Bridge> Bridge::start(std::string_view app_name, std::string_view toolkit_version) {
  if (g_bridge || !accessibility_bus_reachable()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->app_name = std::string(app_name);
  impl->toolkit_version = std::string(toolkit_version);
  // The types must exist before the bridge looks up the signals it listens to.
  g_type_class_unref(g_type_class_ref(vorn_util_get_type()));
  g_type_class_unref(g_type_class_ref(vorn_accessible_get_type()));
  // The bridge holds this reference until the destructor, or until the failure path below.
  impl->application = static_cast<VornApplication*>(g_object_new(vorn_application_get_type(), nullptr));
  impl->application->owner = impl.get();
  // Set before the adaptor starts, so any util callback it makes, such as get_root, already finds
  // the bridge.
  g_bridge = impl.get();
  // A nonzero result is failure. The steps above are undone in reverse order.
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    g_bridge = nullptr;
    impl->application->owner = nullptr;
    g_object_unref(impl->application);
    return nullptr;
  }
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

// The watcher is stopped first so no wake arrives during teardown. Publishing nothing then retires
// and announces every node object and drops its reference, before the adaptor shuts down and the
// application is released.
Bridge::~Bridge() {
  impl_->watcher.reset();
  publish(std::nullopt, {});
  atk_bridge_adaptor_cleanup();
  impl_->application->owner = nullptr;
  g_object_unref(impl_->application);
  g_bridge = nullptr;
}

namespace {

// Serves what the main context has, a bounded number of dispatches without waiting; true when
// anything was dispatched.
bool serve_context() {
  // Dispatches without blocking and stops at the first iteration that dispatched nothing, or after
  // 64. The bound keeps the window thread from staying here while sources keep becoming ready.
  bool served = false;
  for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) served = true;
  return served;
}

// Hands the watcher what the main context now waits on.
void arm(BusWatcher& watcher) {
  // The same acquire, prepare, query and release steps a main loop takes, without polling, so the
  // watcher gets the descriptors and the readiness that prepare reported.
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return;  // another thread runs it: nothing of ours to watch
  gint priority = 0;
  const bool ready = g_main_context_prepare(context, &priority);
  // Starts with room for 8 entries. query returns the number it needs, so a result of 11 resizes
  // to 11 and queries again, and that pass fits. A negative result counts as 0. The timeout is not
  // used, and G_MAXINT as the priority includes every source.
  std::vector<GPollFD> fds(8);
  gint timeout = -1;
  for (;;) {
    const gint n =
        g_main_context_query(context, G_MAXINT, &timeout, fds.data(), static_cast<gint>(fds.size()));
    const auto count = static_cast<std::size_t>(std::max(n, 0));
    const bool fits = count <= fds.size();
    fds.resize(count);
    if (fits) break;
  }
  g_main_context_release(context);
  watcher.arm(fds, ready);
}

}  // namespace

// Serving here does not depend on the watcher, so the bus is still answered when no watcher could
// be started. Serving also resets the idle count that answer_waiting uses.
void Bridge::pump() {
  serve_context();
  impl_->idle_wakes = 0;
  if (impl_->watcher) arm(*impl_->watcher);
}

// Any old watcher is stopped before a new one starts. An empty function just stops watching.
void Bridge::watch(std::function<void()> wake) {
  impl_->watcher.reset();
  if (!wake) return;
  impl_->watcher = BusWatcher::start(std::move(wake));
  if (impl_->watcher) arm(*impl_->watcher);
}

// Returns true when activations are waiting. Two wakes in a row that serve nothing leave the
// watcher unarmed until the next pump: the first empty wake re-arms with idle_wakes 1, the second
// reaches 2 and does not.
bool Bridge::answer_waiting() {
  // A wake that found nothing (the context's own wake-up, taken by the iteration) watches again
  // once; a descriptor that keeps waking for nothing is left to the next pump instead of spinning.
  impl_->idle_wakes = serve_context() ? 0 : impl_->idle_wakes + 1;
  if (impl_->watcher && impl_->idle_wakes < 2) arm(*impl_->watcher);
  return !impl_->activations.empty();
}

// Used by later extent queries and bounds signals. Setting it emits nothing by itself.
void Bridge::set_placement(Placement placement) {
  impl_->placement = placement;
}

const a11y::Snapshot& Bridge::snapshot() const {
  return impl_->snapshot;
}

// Moves the queue out and leaves it empty.
std::vector<Activation> Bridge::take_activations() {
  return std::exchange(impl_->activations, {});
}

// Rebuilds the bindings map, then builds the next snapshot from the tree plus the unnamed
// bindings, or an empty snapshot for nullopt. Changes are announced in this order: removals,
// creation of every new object, additions, moves, property changes and focus.
void Bridge::publish(const std::optional<a11y::AccessNode>& tree,
                     const std::vector<controls::ControlBinding>& bindings) {
  Impl& s = *impl_;
  s.bindings.clear();
  for (const auto& b : bindings) s.bindings[b.control_id] = {b.action_id, b.label};
  a11y::Snapshot next = tree ? a11y::Snapshot::of(with_bindings(*tree, bindings)) : a11y::Snapshot{};
  const a11y::SnapshotDiff d = a11y::diff(s.snapshot, next);
  if (d.empty()) {
    s.snapshot = std::move(next);  // same content; keeps what the diff does not compare (set sizes)
    return;
  }
  a11y::Snapshot before = std::exchange(s.snapshot, std::move(next));
  const a11y::Snapshot& after = s.snapshot;
  AtkObject* application = ATK_OBJECT(s.application);

  // Gone nodes: the topmost of each gone subtree leaves its parent; all become defunct.
  std::vector<VornAccessible*> gone;
  // Only a removed node whose parent survives gets a remove signal, at its old index. When group G
  // and its child B are removed, G leaves its parent and B gets no signal of its own, but both
  // become defunct.
  for (NodeKey key : d.removed) {
    const FlatNode* was = before.find(key);
    AtkObject* object = s.object_of(key);
    if (!object) continue;
    const bool parent_stays = !was->parent || after.find(*was->parent);
    if (parent_stays) {
      AtkObject* parent = was->parent ? s.object_of(*was->parent) : application;
      emit_children_changed(parent, "children-changed::remove",
                            was->parent ? before.index_in_parent(key).value_or(0) : 0, object);
    }
    gone.push_back(VORN_ACCESSIBLE(object));
    s.objects.erase(key);
  }
  // The owner is cleared before DEFUNCT is announced, so a listener that queries the object sees
  // it as defunct. The unref drops the reference the objects map held.
  for (VornAccessible* object : gone) {
    object->owner = nullptr;
    atk_object_notify_state_change(ATK_OBJECT(object), ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
  }

  // Every new object exists before any is announced, so a listener that walks a new subtree finds
  // objects for all its nodes.
  for (NodeKey key : d.added) {
    auto* object = static_cast<VornAccessible*>(g_object_new(vorn_accessible_get_type(), nullptr));
    object->owner = &s;
    object->key = key;
    s.objects.emplace(key, object);
  }
  for (NodeKey key : d.added) {
    const FlatNode* now = after.find(key);
    if (now->parent && !before.find(*now->parent)) continue;  // announced with its parent
    AtkObject* parent = now->parent ? s.object_of(*now->parent) : application;
    emit_children_changed(parent, "children-changed::add",
                          now->parent ? after.index_in_parent(key).value_or(0) : 0, s.object_of(key));
  }
  // Children that stayed but moved within their parent.
  for (NodeKey key : d.children) {
    const FlatNode* was = before.find(key);
    const FlatNode* now = after.find(key);
    for (std::size_t i = 0; i < now->children.size(); ++i) {
      const NodeKey child = now->children[i];
      if (!before.find(child)) continue;
      const auto old_index = before.index_in_parent(child);
      if (before.find(child)->parent != key || !old_index) continue;
      if (*old_index == i && i < was->children.size()) continue;
      emit_children_changed(s.object_of(key), "children-changed::remove", *old_index, s.object_of(child));
      emit_children_changed(s.object_of(key), "children-changed::add", i, s.object_of(child));
    }
  }

  // These notifications on ATK's accessible-* properties are what ATK reports as property changes.
  for (NodeKey key : d.role) g_object_notify(G_OBJECT(s.object_of(key)), "accessible-role");
  for (NodeKey key : d.name) g_object_notify(G_OBJECT(s.object_of(key)), "accessible-name");
  for (NodeKey key : d.description) g_object_notify(G_OBJECT(s.object_of(key)), "accessible-description");
  // A missing value counts as empty text on either side.
  for (NodeKey key : d.value)
    emit_text_replaced(s.object_of(key), before.find(key)->node.value.value_or(std::string{}),
                       after.find(key)->node.value.value_or(std::string{}));
  for (NodeKey key : d.bounds) emit_bounds(s.object_of(key), after.find(key)->extent, s.placement);
  for (const auto& change : d.states) emit_states(s.object_of(change.key), change.before, change.after);
  // Nothing is announced when focus moved to no node at all.
  if (d.focus_moved) {
    if (auto focus = after.focus()) {
      AtkObject* object = s.object_of(*focus);
      // A node that came focused has no state change of its own to announce it.
      if (std::find(d.added.begin(), d.added.end(), *focus) != d.added.end())
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
      // atk_focus_tracker_notify is deprecated in ATK. The guards silence the warning for this one
      // call.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(object);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
}

}  // namespace vorn_ui::atspi
