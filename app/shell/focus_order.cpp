/*
 * Collects the widgets Tab stops at, depth first: each widget itself, then its layout's items in
 * order, then its other children in creation order. setFocusChain then links each neighbouring
 * pair with QWidget::setTabOrder.
 */
#include "focus_order.h"

#include <QLayout>
#include <QSet>
#include <QWidget>

namespace lumenfield {

namespace {

class FocusOrder {
public:
    void addWidget(QWidget* widget)
    {
        // A widget reached both through a layout and as a child is listed only once, at its first,
        // laid-out place.
        if (seen_.contains(widget)) return;
        seen_.insert(widget);
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) order_.push_back(widget);
        if (QLayout* layout = widget->layout()) addLayout(layout);
        for (QObject* child : widget->children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            // Child widgets that are windows are skipped, since each window keeps its own focus
            // chain.
            if (childWidget && !childWidget->isWindow()) addWidget(childWidget);
        }
    }

    std::vector<QWidget*> take() { return std::move(order_); }

private:
    void addLayout(QLayout* layout)
    {
        for (int i = 0; i < layout->count(); i++) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget())
                addWidget(widget);
            else if (QLayout* nested = item->layout())
                addLayout(nested);
        }
    }

    std::vector<QWidget*> order_;
    QSet<QWidget*> seen_;
};

} // namespace

std::vector<QWidget*> layoutFocusOrder(std::initializer_list<QWidget*> roots)
{
    FocusOrder order;
    for (QWidget* root : roots)
        if (root) order.addWidget(root);
    return order.take();
}

void setFocusChain(const std::vector<QWidget*>& widgets)
{
    for (std::size_t i = 1; i < widgets.size(); i++) QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

} // namespace lumenfield
