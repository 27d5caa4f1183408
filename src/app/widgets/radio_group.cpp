/*
 * One radio button per text, held in a non-exclusive QButtonGroup whose button ids are the item
 * indices. A click sends its index to SetItemIndex, which checks that button and unchecks all the
 * others. setItems reuses buttons through rebuild, which then places them down the columns of the
 * grid. itemIndexChanged fires only when the stored index actually changes.
 */
#include "app/widgets/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

namespace loopsmith {

TRadioGroup::TRadioGroup(QWidget* parent, int columns)
    : QWidget(parent), m_columns(std::max(columns, 1)), m_layout(new QGridLayout(this)), m_group(new QButtonGroup(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Exclusive groups cannot show "no item"; exclusivity is kept by hand.
    m_group->setExclusive(false);
    // In a non-exclusive group, clicking a checked button unchecks it; SetItemIndex checks it
    // again because the index is unchanged.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
}

void TRadioGroup::setItems(const QStringList& items) {
    m_items = items;
    rebuild();
    // The emit happens here, so SetItemIndex below finds the index unchanged and emits nothing
    // more.
    if (m_itemIndex >= m_items.size()) {
        m_itemIndex = -1;
        emit itemIndexChanged(m_itemIndex);
    }
    // Called even when the index is kept, to check the right button among new ones.
    SetItemIndex(m_itemIndex);
}

void TRadioGroup::SetColumns(int columns) {
    m_columns = std::max(columns, 1);
    placeButtons();
}

void TRadioGroup::SetItemIndex(int index) {
    // Example: with 3 items, 7 becomes 2 and -5 becomes -1; with no items every index becomes -1.
    index = std::clamp(index, -1, static_cast<int>(m_items.size()) - 1);
    for (size_t i = 0; i < m_buttons.size(); ++i) m_buttons[i]->setChecked(static_cast<int>(i) == index);
    if (index == m_itemIndex) return;
    m_itemIndex = index;
    emit itemIndexChanged(m_itemIndex);
}

void TRadioGroup::rebuild() {
    // Texts change in place, so a language switch keeps the buttons.
    while (m_buttons.size() > static_cast<size_t>(m_items.size())) {
        // Deleting the button also removes it from the group and the layout.
        delete m_buttons.back();
        m_buttons.pop_back();
    }
    for (int i = 0; i < m_items.size(); ++i) {
        if (static_cast<size_t>(i) == m_buttons.size()) {
            auto* button = new QRadioButton(this);
            button->setAutoExclusive(false);
            // The id is the item index that the click handler passes on.
            m_group->addButton(button, i);
            m_buttons.push_back(button);
        }
        m_buttons[static_cast<size_t>(i)]->setText(m_items[i]);
    }
    placeButtons();
}

// Items run down each column before the next column starts.
void TRadioGroup::placeButtons() {
    for (QRadioButton* button : m_buttons) m_layout->removeWidget(button);
    const int count = static_cast<int>(m_buttons.size());
    // Example: 5 buttons in 2 columns give 3 rows, with items 0-2 in column 0 and items 3-4 in
    // column 1.
    const int rows = std::max(1, (count + m_columns - 1) / m_columns);
    for (int i = 0; i < count; ++i) m_layout->addWidget(m_buttons[static_cast<size_t>(i)], i % rows, i / rows);
    for (int c = 0; c < m_columns; ++c) m_layout->setColumnStretch(c, 1);
    // Columns left over from an earlier wider setting lose their stretch, so they take no room.
    for (int c = m_columns; c < m_layout->columnCount(); ++c) m_layout->setColumnStretch(c, 0);
}

}  // namespace loopsmith
