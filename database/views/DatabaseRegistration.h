#pragma once

class DBStore;
namespace TabContent {
class Registry;
}

// Makes the database tab show a DBView over `store`, which must outlive every container.
void registerDatabaseViews(TabContent::Registry &tabs, DBStore *store);
