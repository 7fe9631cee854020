module zuv.invalid/bindingsagree

go 1.19

require zuv.invalid/client v0.0.0

replace zuv.invalid/client => ../../../bindings/go
