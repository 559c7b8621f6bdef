// What the SQL Server back-end needs of its data-source provider (OLE DB on Windows).
#pragma once

#include <string>

class SqlServerProvider {
public:
    virtual ~SqlServerProvider() = default;
    // Sets data source, catalog, user id and password and initialises the data source.
    virtual bool initialize(const std::string& dataSource, const std::string& catalog, const std::string& user,
                            const std::string& password) = 0;
    virtual void uninitialize() = 0;
    // Runs a command; rows receives the number of rows it reported.
    virtual bool execute(const std::string& command, long& rows) = 0;
};
