#pragma once
// A group of radio buttons laid out in columns, one per item, with at most
// one selected: the item index, -1 for none.

#include <QStringList>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace loopsmith {

class TRadioGroup : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ ItemIndex WRITE SetItemIndex NOTIFY itemIndexChanged)

public:
    explicit TRadioGroup(QWidget* parent = nullptr, int columns = 1);

    // New buttons are made for new texts; the item index stays when it
    // still names an item, else it becomes -1.
    QStringList items() const { return m_items; }
    void setItems(const QStringList& items);
    int Columns() const { return m_columns; }
    void SetColumns(int columns);

    int ItemIndex() const { return m_itemIndex; }
    // Limited to -1 .. item count - 1; -1 selects no item.
    void SetItemIndex(int index);

signals:
    // The item index changed, by a click or by SetItemIndex.
    void itemIndexChanged(int index);

private:
    void rebuild();
    void placeButtons();

    QStringList m_items;
    int m_columns = 1;
    int m_itemIndex = -1;
    QGridLayout* m_layout = nullptr;
    QButtonGroup* m_group = nullptr;
    std::vector<QRadioButton*> m_buttons;
};

}  // namespace loopsmith
