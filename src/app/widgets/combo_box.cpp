/*
 * Exposes a combo box's item texts as one list property; setItems reuses existing items and adds
 * or removes only the surplus, so the current index survives a text change.
 */
#include "app/widgets/combo_box.h"

namespace loopsmith {

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {}

QStringList TComboBox::items() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i) texts << itemText(i);
    return texts;
}

void TComboBox::setItems(const QStringList& items) {
    while (count() > items.size()) removeItem(count() - 1);
    for (int i = 0; i < items.size(); ++i) {
        if (i < count()) setItemText(i, items[i]);
        else addItem(items[i]);
    }
}

}  // namespace loopsmith
