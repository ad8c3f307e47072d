#include "storage/server_reach.h"

#include "storage/postgres/pg_connection.h"

namespace kel::storage {

bool is_connection_lost(const std::exception& failure) {
    const auto* error = dynamic_cast<const kel::pg::Error*>(&failure);
    if (error == nullptr || dynamic_cast<const kel::pg::Stopped*>(&failure) != nullptr) {
        return false;
    }
    // A server shutting down (or ending this connection) answers the statement under way with
    // class 57P before the connection closes; it is as gone as a connection that drops.
    const std::string& state = error->sqlstate();
    return error->connection_lost() || state == "57P01" || state == "57P02" || state == "57P03";
}

ServerReach& server_reach() {
    static ServerReach* const notice = new ServerReach();  // lives as long as the process
    return *notice;
}

bool report_if_lost(const std::exception& failure) {
    if (!is_connection_lost(failure)) {
        return false;
    }
    server_reach().report_lost();
    return true;
}

}  // namespace kel::storage
