// entitytest
