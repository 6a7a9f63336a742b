#pragma once

// The logging category of tarnwick_agent: "tarnwick.agent".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(agentLog)
