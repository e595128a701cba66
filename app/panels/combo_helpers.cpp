/*
 * Helpers for combos whose items carry qint64 tags: items are rebuilt only when their texts or
 * tags differ, model-driven selection goes through showing, and user picks reach callers as tags.
 */
#include "combo_helpers.h"

#include "property_binding.h"

namespace lumenfield {

void setComboItems(QComboBox* combo, const std::vector<ComboItem>& items)
{
    bool same = combo->count() == int(items.size());
    for (int i = 0; same && i < combo->count(); i++) {
        // Both text and tag must match at every index; a renamed item with an unchanged tag still
        // triggers a rebuild.
        same = combo->itemText(i) == items[std::size_t(i)].text &&
            combo->itemData(i).toLongLong() == items[std::size_t(i)].tag;
    }
    if (same) return;
    showing(combo, [&] {
        combo->clear();
        for (const ComboItem& item : items) combo->addItem(item.icon, item.text, item.tag);
        // Leaves nothing selected; the caller restores the selection with setComboTag.
        combo->setCurrentIndex(-1);
    });
}

void setComboTag(QComboBox* combo, qint64 tag)
{
    // findData gives -1 for an unknown tag, which clears the selection.
    showing(combo, [&] { combo->setCurrentIndex(combo->findData(tag)); });
}

void onComboChosen(QComboBox* combo, std::function<void(qint64)> choose)
{
    QObject::connect(combo, &QComboBox::activated, combo, [combo, choose = std::move(choose)](int index) {
        // A -1 index carries no item, so it never reaches choose.
        if (index >= 0) choose(combo->itemData(index).toLongLong());
    });
}

QComboBox* makeCombo(const QString& objectName, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The longest item does not widen the panel.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(4);
    return combo;
}

} // namespace lumenfield
