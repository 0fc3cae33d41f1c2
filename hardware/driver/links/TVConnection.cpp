/*
 * Starts a connection off with an error of no kind, so LastError has an object to return before
 * anything has failed.
 */
#include "hardware/driver/links/TVConnection.h"

TVConnection::TVConnection() : m_lastError(std::make_unique<ConnectionError>()) {}

TVConnection::~TVConnection() = default;

Kel::String TVConnection::TransportName() const { return Kel::String(); }

void TVConnection::SetSearchPattern(const Kel::String& pattern)
{
    m_searchPattern = pattern;
    m_currentDeviceName = Kel::String();
}
