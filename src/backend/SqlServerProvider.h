// What the SQL Server back-end needs of its data-source provider (OLE DB on Windows, made by
// platform::createOleDbProvider).
#pragma once

#include <string>

class SqlServerProvider {
public:
    virtual ~SqlServerProvider() = default;
    // Sets data source, catalog, user id and password, initialises the data source and keeps
    // its session factory. False when a step fails: failure then names the step and its error,
    // and the data source is left uninitialised.
    virtual bool initialize(const std::string& dataSource, const std::string& catalog, const std::string& user,
                            const std::string& password, std::string& failure) = 0;
    virtual void uninitialize() = 0;
    // Runs a command on a session of the data source; rows receives the number of rows it
    // reported.
    virtual bool execute(const std::string& command, long& rows) = 0;
};
