#pragma once

class DBStore;

// Makes the database tab show a DBView over `store`, which must outlive every container.
void registerDatabaseViews(DBStore *store);
