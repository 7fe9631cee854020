module zuv.invalid/client

go 1.19
