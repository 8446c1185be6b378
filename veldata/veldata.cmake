# The data tool.
