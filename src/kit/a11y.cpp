// The accessible tree is the committed element tree, flattened: only elements with a label, text or an
// interactive or image kind appear; plain containers pass their children up.
#include "kit/a11y.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "kit/app.h"
#include "kit/host_widget.h"
#include "kit/scene.h"
#include "kit/window.h"

namespace kit {

namespace {

bool exposed(const Node& n) {
    return !n.label.empty() || !n.text.empty() || n.interactive() || n.kind == Kind::Icon || n.kind == Kind::Image ||
           n.kind == Kind::Avatar || n.kind == Kind::Spinner || n.isScroll() || n.listBox || n.progressBar;
}

// A progress bar's value as read out: its whole percentage (exact halves to the even neighbour), or
// nothing while the amount of work is unknown.
std::optional<int> percentOf(const Node& n) {
    if (!n.progressBar || n.progress < 0) return std::nullopt;
    return static_cast<int>(std::nearbyint(static_cast<double>(n.progress) * 100));
}

QAccessible::Role roleOf(const Node& n) {
    if (n.checkable) return QAccessible::CheckBox;
    if (n.option) return QAccessible::ListItem;
    if (n.listBox) return QAccessible::List;
    if (n.progressBar) return QAccessible::ProgressBar;
    switch (n.kind) {
        case Kind::Button:
        case Kind::Pressable:
            return QAccessible::Button;
        case Kind::Text:
            return QAccessible::StaticText;
        case Kind::Icon:
        case Kind::Image:
        case Kind::Avatar:
            return QAccessible::Graphic;
        case Kind::Spinner:
            return QAccessible::Animation;
        case Kind::VScroll:
        case Kind::HScroll:
            return QAccessible::Pane;
        default:
            return QAccessible::Grouping;
    }
}

std::vector<Id> flattened(const Scene& s) {
    std::vector<Id> out;
    const auto& nodes = s.nodes();
    for (std::uint32_t i : s.paintOrder())
        if (i != 0 && exposed(nodes[i])) out.push_back(nodes[i].id);
    return out;
}

// What every interface without children of its own shares: it belongs to a host window, whose root is
// its parent, and offers the press action.
class LeafIface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit LeafIface(HostWidget* host) : host_(host) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return host_ ? host_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // A rectangle of the host's content in global coordinates.
    QRect global(Rect r) const {
        const QPoint o = host_->mapToGlobal(QPoint(0, 0));
        return QRect(o.x() + static_cast<int>(r.x), o.y() + static_cast<int>(r.y), static_cast<int>(r.w),
                     static_cast<int>(r.h));
    }
    QPointer<HostWidget> host_;
};

// Elements, with the value interface of a progress bar (0 to 100; 0 to 0 while the amount of work is
// unknown, as Qt's own busy progress bar reports it).
class ElementIface : public LeafIface, public QAccessibleValueInterface {
public:
    ElementIface(HostWidget* host, Id id) : LeafIface(host), id_(id) {}
    bool isValid() const override { return node() != nullptr; }
    QString text(QAccessible::Text t) const override {
        const Node* n = node();
        if (!n) return {};
        if (t == QAccessible::Name) return QString::fromUtf8(n->label.empty() ? n->text : n->label);
        // A row list builds only some of its rows: it tells how many there are.
        if (t == QAccessible::Description && n->description.empty() && n->tooltip.empty() && n->rowList)
            return QStringLiteral("共 %1 项").arg(static_cast<qulonglong>(n->rowCount));
        if (t == QAccessible::Description) return QString::fromUtf8(n->description.empty() ? n->tooltip : n->description);
        return {};
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) {
            const Node* n = node();
            return n && n->progressBar ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        }
        return LeafIface::interface_cast(t);
    }
    QVariant currentValue() const override {
        const Node* n = node();
        return n ? percentOf(*n).value_or(0) : 0;
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override {
        const Node* n = node();
        return n && percentOf(*n) ? 100 : 0;
    }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
    QRect rect() const override {
        const Node* n = node();
        return n && host_ ? global(n->visual) : QRect();
    }
    QAccessible::Role role() const override {
        const Node* n = node();
        return n ? roleOf(*n) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const Node* n = node();
        if (!n) return s;
        s.disabled = n->effDisabled;
        s.focusable = n->focusable;
        s.focused = host_ && host_->kitWindow().scene().focusId() == n->id;
        s.checkable = n->checkable;
        s.checked = n->checked;
        s.hasPopup = n->hasPopup;
        s.expandable = n->hasPopup;
        s.expanded = n->hasPopup && n->expanded;
        s.collapsed = n->hasPopup && !n->expanded;
        s.selectable = n->option;
        s.selected = n->option && n->selected;
        s.offscreen = n->offscreen;
        return s;
    }
    QStringList actionNames() const override {
        const Node* n = node();
        return n && n->interactive() && !n->effDisabled ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && host_) host_->kitWindow().scene().accessibilityPress(id_);
    }

private:
    const Node* node() const { return host_ ? host_->kitWindow().scene().committed(id_) : nullptr; }
    Id id_;
};

// One of the buttons the kit draws in a frameless window's title strip.
class WindowButtonIface : public LeafIface {
public:
    WindowButtonIface(HostWidget* host, HostWidget::Button b) : LeafIface(host), button_(b) {}
    bool isValid() const override { return host_ && !host_->buttonRect(button_).empty(); }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !host_) return {};
        switch (button_) {
            case HostWidget::Button::Minimize:
                return QStringLiteral("最小化");
            case HostWidget::Button::Maximize:
                return host_->isMaximized() ? QStringLiteral("还原") : QStringLiteral("最大化");
            default:
                return QStringLiteral("关闭");
        }
    }
    QRect rect() const override { return host_ ? global(host_->buttonRect(button_)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && host_) host_->pressButton(button_);
    }

private:
    HostWidget::Button button_;
};

// The interfaces of each host's title strip buttons, made when first asked for.
std::unordered_map<const HostWidget*, std::map<HostWidget::Button, QAccessible::Id>>& buttonRegistry() {
    static std::unordered_map<const HostWidget*, std::map<HostWidget::Button, QAccessible::Id>> r;
    return r;
}

QAccessibleInterface* buttonIface(HostWidget* host, HostWidget::Button b) {
    auto& ids = buttonRegistry()[host];
    if (const auto it = ids.find(b); it != ids.end()) return QAccessible::accessibleInterface(it->second);
    auto* iface = new WindowButtonIface(host, b);
    ids.emplace(b, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

// What a window's accessible root holds after its elements: the title strip's buttons, then the open
// popups it owns. Qt leaves popup windows out of the application's accessible children, so without
// this a screen reader could not reach a popup's list.
std::vector<QAccessibleInterface*> extrasOf(HostWidget* host) {
    std::vector<QAccessibleInterface*> out;
    for (HostWidget::Button b : {HostWidget::Button::Minimize, HostWidget::Button::Maximize, HostWidget::Button::Close})
        if (!host->buttonRect(b).empty()) out.push_back(buttonIface(host, b));
    Window& self = host->kitWindow();
    for (const auto& w : self.app().windows())
        if (w->owner == &self && !w->isClosed() && w->host() && w->host()->isVisible())
            out.push_back(QAccessible::queryAccessibleInterface(w->host()));
    return out;
}

// Interfaces of the elements of each host, by element id.
std::unordered_map<const HostWidget*, std::unordered_map<Id, QAccessible::Id>>& registry() {
    static std::unordered_map<const HostWidget*, std::unordered_map<Id, QAccessible::Id>> r;
    return r;
}

void (*observer)(QAccessibleEvent*) = nullptr;

void announce(QAccessibleEvent& e) {
    if (observer) observer(&e);
    if (QAccessible::isActive()) QAccessible::updateAccessibility(&e);
}

// What was last announced for each host, so that events report changes only.
struct announced {
    std::uint64_t listHash = 0;
    Id focus = 0;
    struct element {
        bool checked = false, expanded = false;
        std::string name;
        std::optional<int> percent;
    };
    std::unordered_map<Id, element> elements;
};
std::unordered_map<const HostWidget*, announced>& lastAnnounced() {
    static std::unordered_map<const HostWidget*, announced> r;
    return r;
}

QAccessibleInterface* elementIface(HostWidget* host, Id id) {
    auto& ids = registry()[host];
    if (const auto it = ids.find(id); it != ids.end()) return QAccessible::accessibleInterface(it->second);
    auto* iface = new ElementIface(host, id);
    ids.emplace(id, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

class RootIface : public QAccessibleWidget {
public:
    explicit RootIface(HostWidget* w) : QAccessibleWidget(w, QAccessible::Window), host_(w) {}
    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int i) const override {
        const auto all = children();
        return i >= 0 && i < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(i)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto all = children();
        const auto it = std::ranges::find(all, c);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    }
    // A popup sits under the window that owns it.
    QAccessibleInterface* parent() const override {
        const Window* owner = host_->kitWindow().owner;
        if (owner && owner->host()) return QAccessible::queryAccessibleInterface(owner->host());
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return host_->windowTitle();
        return QAccessibleWidget::text(t);
    }

private:
    std::vector<QAccessibleInterface*> children() const {
        std::vector<QAccessibleInterface*> out;
        for (Id id : flattened(host_->kitWindow().scene())) out.push_back(elementIface(host_, id));
        for (QAccessibleInterface* extra : extrasOf(host_)) out.push_back(extra);
        return out;
    }
    HostWidget* host_;
};

QAccessibleInterface* factory(const QString&, QObject* o) {
    if (auto* host = dynamic_cast<HostWidget*>(o)) return new RootIface(host);
    return nullptr;
}

}  // namespace

void installAccessibility() {
    QAccessible::installFactory(factory);
}

void notifyAccessibility(Window& w) {
    HostWidget* host = w.host();
    if (!host) return;
    auto& ids = registry()[host];
    const Scene& s = w.scene();
    // Interfaces of elements that are gone are deleted; they report invalid until then.
    for (auto it = ids.begin(); it != ids.end();) {
        if (!s.committed(it->first)) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = ids.erase(it);
        } else {
            ++it;
        }
    }
    // Events go out only for what changed since the last frame: the list of elements, the focus,
    // a switch's state, whether a button's list is open, an element's name and a progress bar's
    // whole percentage.
    announced& last = lastAnnounced()[host];
    const std::vector<Id> list = flattened(s);
    std::uint64_t hash = 1469598103934665603ull;
    for (Id id : list) hash = (hash ^ id) * 1099511628211ull;
    hash = (hash ^ extrasOf(host).size()) * 1099511628211ull;  // popups opened or closed
    std::unordered_map<Id, announced::element> now;
    for (Id id : list) {
        const Node* n = s.committed(id);
        now.emplace(id, announced::element{n->checked, n->expanded, std::string(n->label.empty() ? n->text : n->label),
                                           percentOf(*n)});
    }
    if (QAccessible::isActive() || observer) {
        if (hash != last.listHash) {
            QAccessibleEvent reorder(host, QAccessible::ObjectReorder);
            announce(reorder);
        }
        for (const auto& [id, value] : now) {
            const auto before = last.elements.find(id);
            if (before == last.elements.end()) continue;
            if (before->second.checked != value.checked || before->second.expanded != value.expanded) {
                QAccessible::State changed;
                changed.checked = before->second.checked != value.checked;
                changed.expanded = changed.collapsed = before->second.expanded != value.expanded;
                QAccessibleStateChangeEvent ev(elementIface(host, id), changed);
                announce(ev);
            }
            if (before->second.name != value.name) {
                QAccessibleEvent ev(elementIface(host, id), QAccessible::NameChanged);
                announce(ev);
            }
            if (before->second.percent != value.percent) {
                QAccessibleValueChangeEvent ev(elementIface(host, id), value.percent.value_or(0));
                announce(ev);
            }
        }
        if (const Id f = s.focusId(); f && f != last.focus) {
            QAccessibleEvent focus(elementIface(host, f), QAccessible::Focus);
            announce(focus);
        }
    }
    last.listHash = hash;
    last.focus = s.focusId();
    last.elements = std::move(now);
}

}  // namespace kit

namespace kit {
void setAccessibilityObserver(void (*o)(QAccessibleEvent*)) {
    observer = o;
}

void forgetAccessibility(Window& w) {
    if (const auto b = buttonRegistry().find(w.host()); b != buttonRegistry().end()) {
        for (const auto& [button, acc] : b->second) QAccessible::deleteAccessibleInterface(acc);
        buttonRegistry().erase(b);
    }
    auto& r = registry();
    const auto it = r.find(w.host());
    if (it == r.end()) return;
    for (const auto& [id, acc] : it->second) QAccessible::deleteAccessibleInterface(acc);
    r.erase(it);
    lastAnnounced().erase(w.host());
}
}  // namespace kit
