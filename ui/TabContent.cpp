#include "ui/TabContent.h"

#include <QHash>

namespace TabContent {

namespace {
QHash<MainTab, MainFactory> &mainFactories()
{
    static QHash<MainTab, MainFactory> factories;
    return factories;
}
PageFactory &pageFactory()
{
    static PageFactory factory;
    return factory;
}
PagePool &pool()
{
    static PagePool instance;
    return instance;
}
} // namespace

void registerPagePool(PagePool p)
{
    pool() = std::move(p);
}

const PagePool &pagePool()
{
    return pool();
}

void registerMain(MainTab tab, MainFactory factory)
{
    mainFactories().insert(tab, std::move(factory));
}

void registerPage(PageFactory factory)
{
    pageFactory() = std::move(factory);
}

bool hasMain(MainTab tab)
{
    return bool(mainFactories().value(tab));
}

QWidget *emptyArea()
{
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("emptyTabArea"));
    return widget;
}

QWidget *makeMain(MainTab tab, const Context &context)
{
    if (const MainFactory factory = mainFactories().value(tab))
        return factory(context);
    return emptyArea();
}

QWidget *makePage(const StatusPage &page, const Context &context)
{
    if (const PageFactory &factory = pageFactory())
        return factory(page, context);
    return emptyArea();
}

} // namespace TabContent
