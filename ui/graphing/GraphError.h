#pragma once
// Error raised by the chart layer and the graph framework where an operation
// cannot be carried out (an index out of range, a missing colour scheme, a
// failed chart operation). Callers that trap errors catch it and use what().
#include <stdexcept>
#include <QString>

class GraphError : public std::runtime_error {
public:
  explicit GraphError(const QString& description)
      : std::runtime_error(description.toStdString()) {}
  QString Description() const { return QString::fromStdString(what()); }
};
