// randomweb
