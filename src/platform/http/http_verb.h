#pragma once

// The request methods that the service client uses.
enum class HttpVerb
{
    Get,
    Post,
    Delete
};
