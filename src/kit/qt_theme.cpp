/*
 * Maps the kit's theme onto a Qt palette and builds context menus from that palette, the Fusion
 * style and the kit's font.
 */
#include "kit/qt_theme.h"

#include <QMenu>
#include <QStyle>
#include <QStyleFactory>

#include "kit/qt_color.h"
#include "kit/text.h"

namespace kit {

QPalette themePalette(const Theme& t) {
    QPalette p;
    // Both groups get the same colours, so a menu or tooltip looks the same whether or not its
    // window is active.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, qc(t.surface));
        p.setColor(g, QPalette::Base, qc(t.surface));
        p.setColor(g, QPalette::Button, qc(t.surface));
        p.setColor(g, QPalette::WindowText, qc(t.text));
        p.setColor(g, QPalette::Text, qc(t.text));
        p.setColor(g, QPalette::ButtonText, qc(t.text));
        p.setColor(g, QPalette::Highlight, qc(t.accent));
        p.setColor(g, QPalette::HighlightedText, qc(t.accentText));
        p.setColor(g, QPalette::ToolTipBase, qc(t.surface));
        p.setColor(g, QPalette::ToolTipText, qc(t.text));
        p.setColor(g, QPalette::Mid, qc(t.border));
        p.setColor(g, QPalette::Dark, qc(t.border));
        p.setColor(g, QPalette::Light, qc(t.surface));
    }
    // Disabled entries differ from enabled ones in their text colour alone; the surface behind
    // them is set to the same colour below.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, qc(t.mutedText));
    p.setColor(QPalette::Disabled, QPalette::Window, qc(t.surface));
    p.setColor(QPalette::Disabled, QPalette::Base, qc(t.surface));
    return p;
}

QMenu* themedMenu(QWidget* parent, const Theme& t) {
    // Shared by the menus, as setStyle does not take ownership. If Fusion is unavailable the menu
    // keeps the application's style.
    static QStyle* fusion = QStyleFactory::create("Fusion");  // lives as long as the process
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (fusion) menu->setStyle(fusion);
    menu->setPalette(themePalette(t));
    menu->setFont(uiFont(13, 400));
    return menu;
}

}  // namespace kit
