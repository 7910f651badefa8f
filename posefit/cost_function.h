// The function of n real parameters that the simplex optimiser minimises.
#pragma once

#include <vector>

namespace scanalign {

// A real function of a fixed number n of real parameters; lower is better.
// The one interface of the system with a virtual operation.
class CostFunction {
public:
    virtual ~CostFunction() = default;

    // Returns the cost at point, which holds the n parameters. The list is
    // valid for the duration of the call only and must not be kept. Not
    // const: an implementation may rewrite buffers of its own on every call.
    virtual double evaluate(const std::vector<double>& point) = 0;
};

}  // namespace scanalign
