/*
 * Keeps each tool's factories and builds tab content from them, making an empty area whenever no
 * usable factory is set.
 */
#include "ui/TabContent.h"

namespace TabContent {

void Registry::setMain(MainTab tab, MainFactory factory)
{
    // Inserting again for the same tab replaces the earlier factory.
    m_main.insert(tab, std::move(factory));
}

void Registry::setPage(PageFactory factory)
{
    m_page = std::move(factory);
}

void Registry::setPagePool(PagePool pool)
{
    m_pool = std::move(pool);
}

bool Registry::hasMain(MainTab tab) const
{
    // A missing key yields an empty function, so this is false, as it is for a stored empty
    // factory.
    return bool(m_main.value(tab));
}

QWidget *emptyArea()
{
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("emptyTabArea"));
    return widget;
}

QWidget *Registry::makeMain(MainTab tab, const Context &context) const
{
    if (const MainFactory factory = m_main.value(tab))
        return factory(context);
    return emptyArea();
}

QWidget *Registry::makePage(const StatusPage &page, const Context &context) const
{
    if (m_page)
        return m_page(page, context);
    return emptyArea();
}

} // namespace TabContent
