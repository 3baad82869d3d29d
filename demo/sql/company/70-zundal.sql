-- Billing formulas: properties, concepts, novedades, their values and billing batches, each
-- dated by billing period (the key holds `periodo` where the table has one), and the reports the
-- report values refer to.

CREATE TABLE OVCpPropiedades (
  cod_propiedad VARCHAR(50) NOT NULL,
  periodo DATETIME NOT NULL,
  descripcion VARCHAR(200) NULL,
  detalle VARCHAR(MAX) NULL,
  unidad VARCHAR(50) NULL,
  valores VARBINARY(MAX) NULL,
  tabla_asociada VARCHAR(30) NULL,
  hash VARBINARY(32) NULL,
  timestamp BIGINT NULL,
  PRIMARY KEY (cod_propiedad, periodo)
);

CREATE TABLE OVCpValores_STA11 (
  cod_propiedad VARCHAR(50) NOT NULL,
  cod_articu VARCHAR(15) NOT NULL,
  periodo DATETIME NOT NULL,
  cod_lote VARCHAR(50) NOT NULL,
  valores VARBINARY(MAX) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_propiedad, cod_articu, periodo, cod_lote)
);

CREATE TABLE OVCpValores_GVA14 (
  cod_propiedad VARCHAR(50) NOT NULL,
  cod_client VARCHAR(6) NOT NULL,
  periodo DATETIME NOT NULL,
  valores VARBINARY(MAX) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_propiedad, cod_client, periodo)
);

CREATE TABLE OVCpValores_OVCpConexion (
  cod_propiedad VARCHAR(50) NOT NULL,
  cod_conexion VARCHAR(100) NOT NULL,
  periodo DATETIME NOT NULL,
  valores VARBINARY(MAX) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_propiedad, cod_conexion, periodo)
);

CREATE TABLE OVCpInformes (
  cod_informe VARCHAR(50) NOT NULL PRIMARY KEY,
  descripcion VARCHAR(200) NULL
);

CREATE TABLE OVCpValores_OVCpInformes (
  cod_propiedad VARCHAR(50) NOT NULL,
  cod_informe VARCHAR(50) NOT NULL,
  periodo DATETIME NOT NULL,
  valores VARBINARY(MAX) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_propiedad, cod_informe, periodo)
);

CREATE TABLE OVCpNovedades (
  cod_novedad VARCHAR(50) NOT NULL,
  periodo DATETIME NOT NULL,
  descripcion VARCHAR(200) NULL,
  detalle VARCHAR(MAX) NULL,
  valores VARBINARY(MAX) NULL,
  formula VARBINARY(MAX) NULL,
  unidad VARCHAR(50) NULL,
  hash VARBINARY(32) NULL,
  timestamp BIGINT NULL,
  PRIMARY KEY (cod_novedad, periodo)
);

CREATE TABLE OVCpValores_OVCpNovedades (
  cod_novedad VARCHAR(50) NOT NULL,
  cod_conexion VARCHAR(100) NOT NULL,
  periodo DATETIME NOT NULL,
  valores VARBINARY(MAX) NULL,
  estado VARCHAR(20) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_novedad, cod_conexion, periodo)
);

CREATE TABLE OVCpConceptos_Tipo (
  cod_tipo VARCHAR(20) NOT NULL PRIMARY KEY,
  descripcion VARCHAR(200) NULL,
  timestamp BIGINT NULL
);

CREATE TABLE OVCpConceptos_Clase (
  cod_clase VARCHAR(20) NOT NULL PRIMARY KEY,
  descripcion VARCHAR(200) NULL,
  timestamp BIGINT NULL
);

CREATE TABLE OVCpConceptos (
  cod_articu VARCHAR(15) NOT NULL,
  periodo DATETIME NOT NULL,
  cod_tipo VARCHAR(20) NULL,
  cod_clase VARCHAR(20) NULL,
  general_particular VARCHAR(1) NULL,
  orden_calculo INT NULL,
  formula VARBINARY(MAX) NULL,
  valores VARBINARY(MAX) NULL,
  habilitado DATETIME NULL,
  hash VARBINARY(32) NULL,
  timestamp BIGINT NULL,
  PRIMARY KEY (cod_articu, periodo)
);

CREATE TABLE OVCpConexion_OVCpConceptos (
  cod_conexion VARCHAR(100) NOT NULL,
  cod_articu VARCHAR(15) NOT NULL,
  periodo DATETIME NOT NULL,
  habilitado DATETIME NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_conexion, cod_articu, periodo)
);

CREATE TABLE OVCpCalculoFactura (
  cod_articu VARCHAR(15) NOT NULL,
  cod_conexion VARCHAR(100) NOT NULL,
  cod_lote VARCHAR(50) NOT NULL,
  periodo DATETIME NOT NULL,
  d_h VARCHAR(1) NULL,
  importe DECIMAL(18,4) NULL,
  valores VARBINARY(MAX) NULL,
  t_comp VARCHAR(3) NULL,
  n_comp VARCHAR(14) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_articu, cod_conexion, cod_lote, periodo)
);

CREATE TABLE OVCpLotes_Facturacion (
  cod_lote VARCHAR(50) NOT NULL,
  periodo DATETIME NOT NULL,
  descripcion VARCHAR(200) NULL,
  estado VARCHAR(10) NULL,
  parametros VARBINARY(MAX) NULL,
  hash VARBINARY(32) NULL,
  PRIMARY KEY (cod_lote, periodo)
);

-- Demo rows.
INSERT INTO OVCpInformes (cod_informe, descripcion) VALUES ('INF01', 'Resumen de facturación');
