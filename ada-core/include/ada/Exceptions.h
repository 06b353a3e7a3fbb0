#pragma once

#include <exception>
#include <string>

namespace ada
{
/** The base of every failure the device library reports. The classes below add no data:
    each only composes its message. */
class Exception : public std::exception
{
public:
    explicit Exception (std::string message)
        : message (std::move (message))
    {
    }

    const char* what() const noexcept override
    {
        return message.c_str();
    }

private:
    std::string message;
};

/** The device has no body for an operation; the message is the operation's name. */
class NotImplemented : public Exception
{
public:
    explicit NotImplemented (std::string operationName)
        : Exception (std::move (operationName))
    {
    }
};

class DeviceDisconnected : public Exception
{
public:
    DeviceDisconnected()
        : Exception ("device disconnected")
    {
    }
};

class MemberDoesNotExist : public Exception
{
public:
    explicit MemberDoesNotExist (const std::string& member)
        : Exception ("Member " + member + " does not exist")
    {
    }
};

class MemberDoesNotHaveReadAccess : public Exception
{
public:
    explicit MemberDoesNotHaveReadAccess (const std::string& member)
        : Exception ("Member " + member + " does not have read access.")
    {
    }
};

class MemberDoesNotHaveWriteAccess : public Exception
{
public:
    explicit MemberDoesNotHaveWriteAccess (const std::string& member)
        : Exception ("Member " + member + " does not have write access.")
    {
    }
};

class SaveToFlashError : public Exception
{
public:
    SaveToFlashError()
        : Exception ("Failed to find save-to-flash notification. Make sure your firmware is up-to-date and "
                     "supports save-to-flash.")
    {
    }
};

/** A device value asked for before the device has ever written it. */
class UninitialisedValue : public Exception
{
public:
    explicit UninitialisedValue (std::string message)
        : Exception (std::move (message))
    {
    }
};
} // namespace ada
